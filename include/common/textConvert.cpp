#include "textConvert.h"

std::wstring multiByteToWide(UINT codePage, const char* bytes, int length) {
  if (bytes == nullptr || length == 0 || (length == -1 && *bytes == '\0')) return {};
  int count = MultiByteToWideChar(codePage, 0, bytes, length, nullptr, 0);
  if (length == -1) --count;  // the terminator was counted
  // A failed size query answers 0; never turn that into a huge allocation.
  if (count <= 0) return {};
  std::wstring out(static_cast<std::size_t>(count), L'\0');
  if (length == -1) {
    std::wstring withTerminator(static_cast<std::size_t>(count) + 1, L'\0');
    if (MultiByteToWideChar(codePage, 0, bytes, length, withTerminator.data(), count + 1) <= 0) return {};
    withTerminator.resize(static_cast<std::size_t>(count));
    return withTerminator;
  }
  if (MultiByteToWideChar(codePage, 0, bytes, length, out.data(), count) <= 0) return {};
  return out;
}

std::string wideToMultiByte(UINT codePage, const wchar_t* text, int length) {
  if (text == nullptr || length == 0 || (length == -1 && *text == L'\0')) return {};
  int count = WideCharToMultiByte(codePage, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (length == -1) --count;
  if (count <= 0) return {};
  if (length == -1) {
    std::string withTerminator(static_cast<std::size_t>(count) + 1, '\0');
    if (WideCharToMultiByte(codePage, 0, text, length, withTerminator.data(), count + 1, nullptr, nullptr) <= 0) {
      return {};
    }
    withTerminator.resize(static_cast<std::size_t>(count));
    return withTerminator;
  }
  std::string out(static_cast<std::size_t>(count), '\0');
  if (WideCharToMultiByte(codePage, 0, text, length, out.data(), count, nullptr, nullptr) <= 0) return {};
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
