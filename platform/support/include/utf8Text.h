// UTF-8 <-> wide (UTF-32) text for the stand-ins, free of locale settings. Malformed input
// becomes U+FFFD (a bad lead byte, or a truncated, overlong or surrogate sequence, one
// replacement each); code points that UTF-8 cannot carry are written as U+FFFD. Never throws.
#pragma once

#include <cstddef>
#include <string>

namespace nimbutf {

inline std::wstring decode(const char* bytes, std::size_t count) {
  std::wstring out;
  if (bytes == nullptr) return out;
  out.reserve(count);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t i = 0;
  while (i < count) {
    unsigned char c = p[i];
    if (c < 0x80) {
      out.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
      minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
      minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
      minimum = 0x10000;
    } else {
      out.push_back(L'\xFFFD');
      ++i;
      continue;
    }
    std::size_t j = 1;
    bool complete = true;
    for (; j <= static_cast<std::size_t>(extra); ++j) {
      if (i + j >= count || (p[i + j] & 0xC0) != 0x80) {
        complete = false;
        break;
      }
      cp = (cp << 6) | (p[i + j] & 0x3F);
    }
    if (!complete || cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(L'\xFFFD');
      i += j;  // the lead byte and the continuation bytes seen so far
      continue;
    }
    out.push_back(static_cast<wchar_t>(cp));
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

inline std::string encode(const wchar_t* wide, std::size_t count) {
  std::string out;
  if (wide == nullptr) return out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    auto cp = static_cast<char32_t>(wide[i]);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace nimbutf
