// The update service's reply as the plug-in reads it: parsed, its version put into the prompt and
// its address checked before anything would open it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "nimbTexts.h"
#include "textConvert.h"
#include "updateCheck.h"

// Declared where the prompt is built; repeated here so the fuzzer needs no private header.
std::wstring formatUpdatePrompt(const std::wstring& format, const std::wstring& latestVersion,
                                const std::wstring& currentVersion);
bool isSafeDownloadAddress(const std::string& address);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  updateReplyText.assign(reinterpret_cast<const char*>(data), size);
  UpdateInfo info = parseUpdateInfo();
  if (info.valid) {
    formatUpdatePrompt(txtUpdatePrompt, ansiToWide(info.latestVersion), L"1.1.2.0005");
    isSafeDownloadAddress(info.address);
  }
  return 0;
}
