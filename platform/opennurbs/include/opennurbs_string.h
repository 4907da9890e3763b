/*
 * Narrow and wide text classes that wrap std::string and std::wstring. Both treat a null pointer
 * as empty text. Conversions between the two run through UTF-8 on the narrow side, and formatting
 * follows the printf rules described below.
 */
#pragma once

#include <cstdarg>
#include <string>

class ON_wString;

// Narrow text; built from wide text it holds UTF-8.
class ON_String {
 public:
  ON_String() = default;
  // A null pointer gives an empty string, since constructing std::string from null is undefined.
  ON_String(const char* s) : m_s(s ? s : "") {}
  ON_String(const std::string& s) : m_s(s) {}
  ON_String(const ON_wString& w);
  ON_String(const wchar_t* w);

  const char* Array() const { return m_s.c_str(); }
  // The pointer stays valid only until this string is changed or destroyed.
  operator const char*() const { return m_s.c_str(); }
  int Length() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  const std::string& str() const { return m_s; }
  bool operator==(const ON_String& o) const { return m_s == o.m_s; }

 private:
  std::string m_s;
};

// Wide text. Format follows the Windows printf rules: in a wide format "%s" takes a wide
// string and "%S" a narrow one.
class ON_wString {
 public:
  ON_wString() = default;
  ON_wString(const wchar_t* s) : m_s(s ? s : L"") {}
  // A length of zero or less gives empty text. A positive length copies exactly that many
  // characters, so s must hold at least that many.
  ON_wString(const wchar_t* s, int length) : m_s(s ? std::wstring(s, length > 0 ? length : 0) : L"") {}
  ON_wString(const std::wstring& s) : m_s(s) {}
  ON_wString(const char* utf8);
  // Delegates to the UTF-8 constructor, so narrow text built from wide text converts back to the
  // same wide text.
  ON_wString(const ON_String& s) : ON_wString(s.Array()) {}

  const wchar_t* Array() const { return m_s.c_str(); }
  operator const wchar_t*() const { return m_s.c_str(); }
  int Length() const { return static_cast<int>(m_s.size()); }
  bool IsEmpty() const { return m_s.empty(); }
  bool IsNotEmpty() const { return !m_s.empty(); }
  void Empty() { m_s.clear(); }
  const std::wstring& str() const { return m_s; }
  // i must lie in [0, Length()]; at Length() the result is the terminating null.
  wchar_t operator[](int i) const { return m_s[i]; }

  bool Format(const wchar_t* format, ...);
  static ON_wString FormatToString(const wchar_t* format, ...);
  static ON_wString FormatVargs(const wchar_t* format, va_list args);

  ON_wString& operator+=(const ON_wString& o) { m_s += o.m_s; return *this; }
  // A null pointer appends nothing.
  ON_wString& operator+=(const wchar_t* o) { if (o) m_s += o; return *this; }
  ON_wString& operator+=(wchar_t c) { m_s += c; return *this; }
  friend ON_wString operator+(const ON_wString& a, const ON_wString& b) { return ON_wString(a.m_s + b.m_s); }
  bool operator==(const ON_wString& o) const { return m_s == o.m_s; }
  bool operator!=(const ON_wString& o) const { return m_s != o.m_s; }
  // Orders by raw wchar_t values, so upper-case letters sort before lower-case ones: "B" < "a".
  bool operator<(const ON_wString& o) const { return m_s < o.m_s; }
  int CompareOrdinal(const wchar_t* o, bool ignoreCase) const;

 private:
  std::wstring m_s;
};

// Narrow printf with the same Windows rules ("%s" narrow, "%S" wide), used by CRhinoApp::Print.
std::string ON_FormatNarrowVargs(const char* format, va_list args);
