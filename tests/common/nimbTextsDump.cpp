#include <cstdio>
#include <cstdlib>

#include "nimbTexts.h"
#include "textConvert.h"
#include "win32Host.h"

// Prints every text constant as "key=text", then "textsAreChinese=0|1". With an argument, a
// system language id (e.g. 0x0804), the system language is changed to it first, as a user could
// while the host runs: the texts are read after the change.
int main(int argc, char** argv) {
  if (argc > 1) win32host::setSystemDefaultLangID(static_cast<LANGID>(std::strtoul(argv[1], nullptr, 0)));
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
  std::printf("textsAreChinese=%d\n", textsAreChinese() ? 1 : 0);
  return 0;
}
