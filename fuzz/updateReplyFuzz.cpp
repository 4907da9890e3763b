// The update service's reply as the plug-in reads it: parsed, its version put into the prompt and
// its address checked before anything would open it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "nimbTexts.h"
#include "textConvert.h"
#include "updateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  updateReplyText.assign(reinterpret_cast<const char*>(data), size);
  UpdateInfo info = parseUpdateInfo();
  if (info.valid) {
    formatUpdatePrompt(txtUpdatePrompt, ansiToWide(info.latestVersion), L"1.1.2.0005");
    isSafeDownloadAddress(info.address);
  }
  return 0;
}
