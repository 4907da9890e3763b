#include <windows.h>

#include <cstdint>
#include <string>

#include "bit7z/bit7z.hpp"

namespace bit7z {

namespace {

// The module's entry: (format id, interface id, out object) -> 0 on success.
using CreateObjectFunc = std::int32_t (*)(const unsigned char* formatId, const void* interfaceId, void** object);

// UTF-8 to wide text (one wchar_t per code point here). Malformed bytes fail the load: a path
// that cannot be converted cannot name the module.
bool utf8ToWide(const std::string& text, std::wstring& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) return false;
    std::uint32_t code = extra == 0 ? c : (c & (0x3F >> extra));
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    out.push_back(static_cast<wchar_t>(code));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

}  // namespace

Bit7zLibrary::Bit7zLibrary(const tstring& libraryPath) {
  std::wstring widePath;
  if (!utf8ToWide(libraryPath, widePath)) throw BitException("Failed to load the 7-zip library");
  HMODULE module = LoadLibraryW(widePath.c_str());
  if (module == nullptr) throw BitException("Failed to load the 7-zip library");
  FARPROC entry = GetProcAddress(module, "CreateObject");
  if (entry == nullptr) {
    FreeLibrary(module);
    throw BitException("Failed to get CreateObject function");
  }
  module_ = module;
  createObject_ = entry;
}

Bit7zLibrary::~Bit7zLibrary() {
  if (module_ != nullptr) FreeLibrary(static_cast<HMODULE>(module_));
}

void Bit7zLibrary::requireFormat(unsigned char formatId) const {
  auto create = reinterpret_cast<CreateObjectFunc>(createObject_);
  void* handler = nullptr;
  if (create(&formatId, nullptr, &handler) != 0 || handler == nullptr)
    throw BitException("Cannot get class object of the archive format");
}

}  // namespace bit7z
