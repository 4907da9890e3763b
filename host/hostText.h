// The host's one conversion between the SDK's wide text and UTF-8 (its command line, scripts,
// documents and printed output), the same locale-free one the stand-ins use.
#pragma once

#include <cwchar>
#include <string>

#include "utf8Text.h"

namespace hosttext {

// UTF-8 of a wide text; "(null)" for none, so that a missing text still shows in what is printed.
inline std::string narrow(const wchar_t* text) {
  return text != nullptr ? nimbutf::encode(text, std::wcslen(text)) : std::string("(null)");
}

inline std::wstring widen(const std::string& text) { return nimbutf::decode(text.data(), text.size()); }

}  // namespace hosttext
