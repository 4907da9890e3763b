/*
 * Loads the 7-Zip module from a UTF-8 path, converted to a wide string for LoadLibraryW, and keeps
 * its CreateObject entry. requireFormat calls that entry to check that a format has a handler. The
 * destructor frees the module.
 */
#include <windows.h>

#include <cstdint>
#include <string>

#include "bit7z/bit7z.hpp"
#include "utf8Text.h"

namespace bit7z {

namespace {

// The module's entry: (format id, interface id, out object) -> 0 on success.
using CreateObjectFunc = std::int32_t (*)(const unsigned char* formatId, const void* interfaceId, void** object);

}  // namespace

Bit7zLibrary::Bit7zLibrary(const tstring& libraryPath) {
  std::wstring widePath = nimbutf::decode(libraryPath.data(), libraryPath.size());
  HMODULE module = LoadLibraryW(widePath.c_str());
  if (module == nullptr) throw BitException("Failed to load the 7-zip library");
  FARPROC entry = GetProcAddress(module, "CreateObject");
  // The module is freed before throwing, because no destructor runs for a constructor that throws.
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
