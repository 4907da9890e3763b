/*
 * Converts text between byte strings and wide strings for MultiByteToWideChar and
 * WideCharToMultiByte. It also supplies helpers for lowering case and for turning names into file
 * names. CP_UTF8, and the ANSI code pages when the locale's code set reads as UTF-8, go through
 * the UTF-8 codec. Other ANSI code sets go through iconv, and when the whole string fails they are
 * converted one unit at a time with replacement characters. Every other code page is refused. Both
 * exported functions follow the size-query rule: an output count of 0 returns the length needed.
 */
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <cwctype>
#include <string>

#include "utf8Text.h"
#include "windows.h"
#include "win32Internal.h"

namespace win32internal {

std::wstring utf8ToWide(const char* bytes, std::size_t count) { return nimbutf::decode(bytes, count); }

std::string wideToUtf8(const wchar_t* wide, std::size_t count) { return nimbutf::encode(wide, count); }

std::wstring lowerWide(std::wstring s) {
  // Lowers each unit on its own with towlower under the current C locale, so the result has the
  // same length as the input.
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return s;
}

// Keeps ASCII letters, digits, '-' and '_', and turns every other UTF-8 byte into '%' with two
// lowercase hex digits. For example, "a b" becomes "a%20b" and "a/b" becomes "a%2fb", so the
// result never contains a path separator.
std::string nameToFileName(const std::wstring& name) {
  static const char* hex = "0123456789abcdef";
  std::string utf8 = wideToUtf8(name);
  std::string out;
  for (unsigned char c : utf8) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace win32internal

namespace {

// The code set of the process's locale as set in the environment; "C"/"POSIX" and UTF-8
// locales both read as UTF-8, which is what every locale on this system ships with.
std::string ansiCodeSet() {
  // Worked out once, from the environment's locale rather than the process's current one, so later
  // setlocale calls do not change it. A locale that newlocale cannot build also reads as UTF-8.
  static const std::string codeSet = [] {
    locale_t loc = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return std::string("UTF-8");
    std::string set = ::nl_langinfo_l(CODESET, loc);
    ::freelocale(loc);
    if (set.empty() || set == "ANSI_X3.4-1968" || set == "UTF-8" || set == "utf8") return std::string("UTF-8");
    return set;
  }();
  return codeSet;
}

// Only CP_UTF8 and the two ANSI code pages can be UTF-8. Any other number is false here and is
// then refused by toWide and toBytes.
bool isUtf8(UINT codePage) {
  if (codePage == CP_UTF8) return true;
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP) return ansiCodeSet() == "UTF-8";
  return false;
}

// Conversion through iconv for a non-UTF-8 ANSI code set. Returns false on a conversion error.
bool iconvConvert(const char* to, const char* from, const char* in, std::size_t inBytes, std::string& out) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // When the output does not fit this buffer, iconv returns -1 and the caller takes the per-unit
  // path.
  out.assign(inBytes * 4 + 16, '\0');
  // iconv takes a non-const pointer to the input, but it only advances the pointer and does not
  // write through it.
  char* inPtr = const_cast<char*>(in);
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  std::size_t r = ::iconv(cd, &inPtr, &inBytes, &outPtr, &outLeft);
  ::iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return false;
  // Shrinks the buffer to the bytes actually written: the buffer size minus what is left over.
  out.resize(out.size() - outLeft);
  return true;
}

bool toWide(UINT codePage, const char* bytes, std::size_t count, std::wstring& wide) {
  if (isUtf8(codePage)) {
    wide = win32internal::utf8ToWide(bytes, count);
    return true;
  }
  // Explicit code page numbers other than UTF-8 are refused, and the callers report
  // ERROR_INVALID_PARAMETER.
  if (codePage != CP_ACP && codePage != CP_THREAD_ACP) return false;
  std::string raw;
  if (!iconvConvert("WCHAR_T", ansiCodeSet().c_str(), bytes, count, raw)) {
    // Bytes the code set cannot map become replacement characters, one per byte.
    wide.clear();
    // Each byte is converted alone, so every byte of a multibyte sequence becomes U+FFFD too. A
    // byte is kept only when it yields exactly one wchar_t.
    for (std::size_t i = 0; i < count; ++i) {
      std::string one;
      if (iconvConvert("WCHAR_T", ansiCodeSet().c_str(), bytes + i, 1, one) && one.size() == sizeof(wchar_t)) {
        wchar_t w;
        std::memcpy(&w, one.data(), sizeof(w));
        wide.push_back(w);
      } else {
        wide.push_back(L'\xFFFD');
      }
    }
    return true;
  }
  // WCHAR_T output uses the native wchar_t layout, so the bytes can be read back as wide
  // characters directly.
  wide.assign(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / sizeof(wchar_t));
  return true;
}

bool toBytes(UINT codePage, const wchar_t* wide, std::size_t count, std::string& bytes) {
  if (isUtf8(codePage)) {
    bytes = win32internal::wideToUtf8(wide, count);
    return true;
  }
  if (codePage != CP_ACP && codePage != CP_THREAD_ACP) return false;
  // //TRANSLIT asks iconv to approximate characters the code set lacks, rather than fail on them.
  std::string to = ansiCodeSet() + "//TRANSLIT";
  if (iconvConvert(to.c_str(), "WCHAR_T", reinterpret_cast<const char*>(wide), count * sizeof(wchar_t), bytes)) return true;
  bytes.clear();
  // Each character that cannot be converted even alone becomes a single '?'.
  for (std::size_t i = 0; i < count; ++i) {
    std::string one;
    if (iconvConvert(to.c_str(), "WCHAR_T", reinterpret_cast<const char*>(wide + i), sizeof(wchar_t), one)) {
      bytes += one;
    } else {
      bytes.push_back('?');
    }
  }
  return true;
}

}  // namespace

extern "C" int MultiByteToWideChar(UINT codePage, DWORD, const char* bytes, int byteCount, wchar_t* wide,
                                   int wideCount) {
  // A byteCount of -1 means the input ends at its NUL. 0, or anything below -1, is refused, and a
  // null output buffer is allowed only with wideCount 0.
  if (bytes == nullptr || byteCount == 0 || byteCount < -1 || wideCount < 0 || (wide == nullptr && wideCount != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is converted too, so "abc" returns 4.
  std::size_t count = byteCount == -1 ? std::strlen(bytes) + 1 : static_cast<std::size_t>(byteCount);
  std::wstring converted;
  if (!toWide(codePage, bytes, count, converted)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (wideCount == 0) return static_cast<int>(converted.size());
  // When the buffer is too small nothing is written, and 0 is returned with
  // ERROR_INSUFFICIENT_BUFFER.
  if (converted.size() > static_cast<std::size_t>(wideCount)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(wide, converted.data(), converted.size() * sizeof(wchar_t));
  return static_cast<int>(converted.size());
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD, const wchar_t* wide, int wideCount, char* bytes,
                                   int byteCount, const char*, BOOL* usedDefaultChar) {
  // Cleared first, even when the call fails, and never set to TRUE.
  if (usedDefaultChar != nullptr) *usedDefaultChar = FALSE;
  if (wide == nullptr || wideCount == 0 || wideCount < -1 || byteCount < 0 || (bytes == nullptr && byteCount != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // With -1 the terminator is counted too, as in MultiByteToWideChar.
  std::size_t count = wideCount == -1 ? std::wcslen(wide) + 1 : static_cast<std::size_t>(wideCount);
  std::string converted;
  if (!toBytes(codePage, wide, count, converted)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (byteCount == 0) return static_cast<int>(converted.size());
  if (converted.size() > static_cast<std::size_t>(byteCount)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(bytes, converted.data(), converted.size());
  return static_cast<int>(converted.size());
}
