/*
 * Converts between UTF-8 narrow strings and wide strings, and formats printf-style into a
 * std::wstring. formatVargs walks the format, copies literal text and hands each % conversion to
 * parseSpec. Strings and characters are converted and padded here, while numeric conversions are
 * rebuilt as a narrow format and passed to snprintf. The wide and narrow public entry points each
 * format from a va_copy of the caller's list, so the caller's va_list is not consumed.
 */
#include "opennurbs_string.h"

#include <cstring>

#include "utf8Text.h"

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

// A null pointer yields an empty string.
std::wstring fromUtf8(const char* s) { return s ? nimbutf::decode(s, std::strlen(s)) : std::wstring(); }

std::string toUtf8(const std::wstring& w) { return nimbutf::encode(w.data(), w.size()); }

// One printf conversion: flags, width, precision, length and the conversion letter.
struct Spec {
  std::string flags;
  // A width or precision of -1 means it was not given.
  int width = -1;
  int precision = -1;
  std::string length;
  char conv = 0;
};

// Advances f past one conversion. A '*' takes an int from args for width or precision, and a bare
// '.' means precision 0. After the '%', "-8.3f" yields flags "-", width 8, precision 3 and conv
// 'f'. At the end of the format conv is 0 and f stays on the terminator.
template <class Ch>
Spec parseSpec(const Ch*& f, va_list* args) {
  Spec s;
  while (*f == '-' || *f == '+' || *f == ' ' || *f == '#' || *f == '0') s.flags.push_back(static_cast<char>(*f++));
  if (*f == '*') {
    s.width = va_arg(*args, int);
    ++f;
  } else {
    while (*f >= '0' && *f <= '9') s.width = (s.width < 0 ? 0 : s.width * 10) + (*f++ - '0');
  }
  if (*f == '.') {
    ++f;
    s.precision = 0;
    if (*f == '*') {
      s.precision = va_arg(*args, int);
      ++f;
    } else {
      while (*f >= '0' && *f <= '9') s.precision = s.precision * 10 + (*f++ - '0');
    }
  }
  while (*f == 'h' || *f == 'l' || *f == 'L' || *f == 'z' || *f == 'j' || *f == 't' || *f == 'I') {
    s.length.push_back(static_cast<char>(*f++));
  }
  s.conv = static_cast<char>(*f);
  if (*f) ++f;
  return s;
}

std::wstring pad(std::wstring text, const Spec& s) {
  if (s.precision >= 0 && text.size() > static_cast<std::size_t>(s.precision)) text.resize(s.precision);
  if (s.width > 0 && text.size() < static_cast<std::size_t>(s.width)) {
    std::wstring fill(s.width - text.size(), L' ');
    text = s.flags.find('-') != std::string::npos ? text + fill : fill + text;
  }
  return text;
}

std::wstring number(const Spec& s, va_list* args) {
  std::string fmt = "%" + s.flags;
  if (s.width >= 0) fmt += std::to_string(s.width);
  if (s.precision >= 0) fmt += "." + std::to_string(s.precision);
  // snprintf truncates numeric output beyond 511 characters.
  char buf[512];
  switch (s.conv) {
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o': {
      bool wide64 = s.length == "ll" || s.length == "I64" || s.length == "z" || s.length == "j" || s.length == "l" ||
                    s.length == "t";
      if (wide64) {
        fmt += "ll";
        fmt += s.conv;
        std::snprintf(buf, sizeof buf, fmt.c_str(), va_arg(*args, long long));
      } else {
        fmt += s.conv;
        std::snprintf(buf, sizeof buf, fmt.c_str(), va_arg(*args, int));
      }
      break;
    }
    case 'p':
      std::snprintf(buf, sizeof buf, "%p", va_arg(*args, void*));
      break;
    default:
      fmt += s.conv;
      std::snprintf(buf, sizeof buf, fmt.c_str(), va_arg(*args, double));
      break;
  }
  return fromUtf8(buf);
}

// Formats with the Windows rules: in a wide format "%s" is wide and "%S" narrow, in a narrow
// format the other way round; "%ls"/"%hs" are explicit either way.
template <class Ch>
std::wstring formatVargs(const Ch* f, va_list* args, bool wideFormat) {
  std::wstring out;
  if (f == nullptr) return out;
  // A narrow literal run is decoded as UTF-8 in one piece, so multibyte sequences stay whole; wide
  // text is copied one unit at a time.
  while (*f) {
    if (*f != '%') {
      if constexpr (sizeof(Ch) == 1) {
        const Ch* start = f;
        while (*f && *f != '%') ++f;
        out += fromUtf8(std::string(start, f).c_str());
      } else {
        out.push_back(static_cast<wchar_t>(*f++));
      }
      continue;
    }
    ++f;
    if (*f == '%') {
      out.push_back(L'%');
      ++f;
      continue;
    }
    Spec s = parseSpec(f, args);
    switch (s.conv) {
      case 's':
      case 'S': {
        bool wideArg = (s.conv == 's') == wideFormat;
        // An l or w length forces a wide argument and h a narrow one, whatever the letter's case,
        // so "%ls" reads wchar_t* even in a narrow format.
        if (s.length == "l" || s.length == "w") wideArg = true;
        if (s.length == "h") wideArg = false;
        std::wstring text;
        if (wideArg) {
          const wchar_t* w = va_arg(*args, const wchar_t*);
          text = w ? w : L"(null)";
        } else {
          const char* n = va_arg(*args, const char*);
          text = n ? fromUtf8(n) : L"(null)";
        }
        out += pad(text, s);
        break;
      }
      case 'c':
      case 'C': {
        // The character arrives promoted to int and is cast to wchar_t, with no UTF-8 decoding.
        int c = va_arg(*args, int);
        out += pad(std::wstring(1, static_cast<wchar_t>(c)), s);
        break;
      }
      // conv 0 means the format ended right after the spec, so nothing is written.
      case 0:
        break;
      default:
        out += number(s, args);
        break;
    }
  }
  return out;
}

}  // namespace

ON_String::ON_String(const ON_wString& w) : m_s(toUtf8(w.str())) {}
ON_String::ON_String(const wchar_t* w) : m_s(toUtf8(w ? std::wstring(w) : std::wstring())) {}

ON_wString::ON_wString(const char* utf8) : m_s(fromUtf8(utf8)) {}

ON_wString ON_wString::FormatVargs(const wchar_t* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  ON_wString s(formatVargs(format, &copy, true));
  va_end(copy);
  return s;
}

bool ON_wString::Format(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  *this = FormatVargs(format, args);
  va_end(args);
  return true;
}

ON_wString ON_wString::FormatToString(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  ON_wString s = FormatVargs(format, args);
  va_end(args);
  return s;
}

// Returns -1, 0 or 1, and a null o compares as empty. ignoreCase folds both sides with towlower,
// which follows the current C locale; "abc" against "ABD" with case ignored gives -1.
int ON_wString::CompareOrdinal(const wchar_t* o, bool ignoreCase) const {
  std::wstring a = m_s, b = o ? o : L"";
  if (ignoreCase) {
    for (auto& c : a) c = static_cast<wchar_t>(std::towlower(c));
    for (auto& c : b) c = static_cast<wchar_t>(std::towlower(c));
  }
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::string ON_FormatNarrowVargs(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  std::string s = toUtf8(formatVargs(format, &copy, false));
  va_end(copy);
  return s;
}
