// Helpers shared by the win32 stand-in's sources.
#pragma once

#include <string>

namespace win32internal {

// UTF-8 <-> UTF-32. Malformed input becomes U+FFFD; nothing throws.
std::wstring utf8ToWide(const char* bytes, std::size_t count);
std::string wideToUtf8(const wchar_t* wide, std::size_t count);
inline std::string wideToUtf8(const std::wstring& s) { return wideToUtf8(s.data(), s.size()); }

std::wstring lowerWide(std::wstring s);

// What a HANDLE from the stand-in points at; CloseHandle deletes it. A named object holds
// an open (locked) file that other processes see, at `path`, made by the process `owner`.
struct KernelObject {
  int fd = -1;
  std::string path;
  int owner = 0;
};
// A file-name-safe spelling of an object name (hex of its UTF-8 bytes where needed).
std::string nameToFileName(const std::wstring& name);

}  // namespace win32internal
