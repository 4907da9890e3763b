#include "textConvert.h"

// Both directions follow the Windows pattern: ask for the size, then convert into a buffer of
// that size. With length -1 the size counts the terminator, which the result does not keep.

std::wstring multiByteToWide(UINT codePage, const char* bytes, int length) {
  if (bytes == nullptr || length == 0 || (length == -1 && *bytes == '\0')) return {};
  int count = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
  // A failed size query answers 0; never turn that into a huge allocation.
  int chars = length == -1 ? count - 1 : count;
  if (chars <= 0) return {};
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(codePage, 0, bytes, length, out.data(), count) <= 0) return {};
  out.resize(static_cast<std::size_t>(chars));
  return out;
}

std::string wideToMultiByte(UINT codePage, const wchar_t* text, int length) {
  if (text == nullptr || length == 0 || (length == -1 && *text == L'\0')) return {};
  int count = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  int bytes = length == -1 ? count - 1 : count;
  if (bytes <= 0) return {};
  std::string out(static_cast<std::size_t>(count), '\0');
  if (WideCharToMultiByte(codePage, 0, text, length, out.data(), count, nullptr, nullptr) <= 0) return {};
  out.resize(static_cast<std::size_t>(bytes));
  return out;
}

std::wstring ansiToWide(const std::string& text) {
  return multiByteToWide(CP_ACP, text.data(), static_cast<int>(text.size()));
}
std::wstring ansiCharsToWide(const char* text, int length) { return multiByteToWide(CP_ACP, text, length); }
std::wstring utf8ToWide(const std::string& text) {
  return multiByteToWide(CP_UTF8, text.data(), static_cast<int>(text.size()));
}
std::wstring utf8CharsToWide(const char* text, int length) { return multiByteToWide(CP_UTF8, text, length); }
std::string wideToUtf8(const std::wstring& text) {
  return wideToMultiByte(CP_UTF8, text.data(), static_cast<int>(text.size()));
}
