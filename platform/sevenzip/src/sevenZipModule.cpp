// The 7-Zip module ("7z.dll") as the plug-in finds it beside itself. Its CreateObject entry
// answers for the archive formats the writer supports (ZIP only); the packing is done by the
// library that loads it.
#include <cstdint>

#ifndef SEVENZIP_WITHOUT_CREATE_OBJECT
namespace {
constexpr unsigned char kZipFormat = 0x01;
const char kZipHandler[] = "zip";
}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t CreateObject(const unsigned char* formatId,
                                                                            const void* /*interfaceId*/,
                                                                            void** object) {
  if (formatId == nullptr || object == nullptr) return static_cast<std::int32_t>(0x80070057u);  // invalid argument
  if (*formatId != kZipFormat) return static_cast<std::int32_t>(0x80040111u);                   // class not available
  *object = const_cast<char*>(kZipHandler);
  return 0;
}
#endif

// Present in both forms so that the broken module is still a loadable library.
extern "C" __attribute__((visibility("default"))) std::uint32_t GetModuleVersion() { return 0x00010000u; }
