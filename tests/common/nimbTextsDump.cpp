#include <cstdio>

#include "nimbTexts.h"
#include "textConvert.h"

int main() {
  int count = 0;
  const NimbTextEntry* table = nimbTextTable(&count);
  for (int i = 0; i < count; ++i) {
    std::string text = wideToUtf8(*table[i].text);
    std::printf("%s=", table[i].key);
    // Line breaks are escaped so that each text stays on one line.
    for (char c : text) {
      if (c == '\r') {
        std::fputs("\\r", stdout);
      } else if (c == '\n') {
        std::fputs("\\n", stdout);
      } else {
        std::fputc(c, stdout);
      }
    }
    std::fputc('\n', stdout);
  }
  return 0;
}
