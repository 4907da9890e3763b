// Text conversion between code pages and wide strings.
#include <gtest/gtest.h>

#include <string>

#include "textConvert.h"

namespace {

using namespace std::string_literals;

// Every row must convert both ways through each function. The embedded-NUL row shows that an
// explicit size converts past NULs instead of ending there.
TEST(TextConvert, Utf8ToWideAndBack) {
  struct Row {
    const char* what;
    std::string utf8;
    std::wstring wide;
  };
  const Row rows[] = {
      {"empty", "", L""},
      {"ascii", "abc", L"abc"},
      {"latin", "Gr\xC3\xBCn", L"Gr\u00fcn"},
      {"chinese", "\xE6\x9D\x90\xE8\xB4\xA8", L"\u6750\u8d28"},
      {"outside the basic plane", "a\xF0\x9F\x98\x80z\xF0\xA0\x80\x80", L"a\U0001F600z\U00020000"},
      {"embedded NUL", "a\0b\0"s, L"a\0b\0"s},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(utf8ToWide(row.utf8), row.wide);
    EXPECT_EQ(wideToUtf8(row.wide), row.utf8);
    EXPECT_EQ(ansiToWide(row.utf8), row.wide);  // the locale's code set is UTF-8 here
    EXPECT_EQ(multiByteToWide(CP_UTF8, row.utf8.data(), static_cast<int>(row.utf8.size())), row.wide);
    EXPECT_EQ(wideToMultiByte(CP_UTF8, row.wide.data(), static_cast<int>(row.wide.size())), row.utf8);
  }
  // A character outside the basic plane is one wide character here.
  EXPECT_EQ(utf8ToWide("\xF0\x9F\x98\x80").size(), 1u);
}

// A length of -1 reads up to the terminator and leaves it out of the result. A positive length
// stops early ("abc", 2 gives "ab"), and a null pointer gives empty text.
TEST(TextConvert, LengthMinusOneStopsAtTheTerminatorAndDropsIt) {
  std::wstring abc = utf8CharsToWide("abc", -1);
  EXPECT_EQ(abc, L"abc");
  EXPECT_EQ(abc.size(), 3u);
  EXPECT_EQ(utf8CharsToWide("ab\0cd", -1), L"ab");
  EXPECT_EQ(ansiCharsToWide("\xE6\x9D\x90", -1), L"\u6750");
  EXPECT_EQ(wideToMultiByte(CP_UTF8, L"\U0001F600!", -1), "\xF0\x9F\x98\x80!");
  EXPECT_EQ(utf8CharsToWide("", -1), L"");
  EXPECT_EQ(utf8CharsToWide("abc", 2), L"ab");
  EXPECT_EQ(utf8CharsToWide(nullptr, -1), L"");
}

// Each malformed sequence becomes a single U+FFFD, and decoding resumes at the next byte that can
// start a character. So "\xE6z" keeps the z, and two cut-off bytes at the end give one
// replacement.
TEST(TextConvert, InvalidInputBecomesReplacementCharacters) {
  struct Row {
    const char* what;
    std::string bytes;
    std::wstring wide;
  };
  const Row rows[] = {
      {"stray continuation byte", "a\x80z", L"a\uFFFDz"},
      {"byte never used in UTF-8", "\xFF", L"\uFFFD"},
      {"sequence cut short at the end", "ab\xE6\x9D", L"ab\uFFFD"},
      {"sequence cut short by ascii", "\xE6z", L"\uFFFDz"},
      {"overlong form", "\xC0\xAF", L"\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", L"\uFFFD"},
      {"beyond the last code point", "\xF4\x90\x80\x80", L"\uFFFD"},
  };
  for (const auto& row : rows) EXPECT_EQ(utf8ToWide(row.bytes), row.wide) << row.what;
  // A wide character that is no code point at all.
  EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(wideToUtf8(std::wstring(1, static_cast<wchar_t>(0x110000))), "\xEF\xBF\xBD");
}

TEST(TextConvert, FailedSizeQueryGivesEmptyText) {
  // A code page the system does not know makes the size query answer 0.
  constexpr UINT kUnknownCodePage = 4242;
  // With the unknown code page, both the -1 and the explicit-length forms return empty text in
  // each direction.
  EXPECT_EQ(multiByteToWide(kUnknownCodePage, "abc", -1), L"");
  EXPECT_EQ(multiByteToWide(kUnknownCodePage, "abc", 3), L"");
  EXPECT_EQ(wideToMultiByte(kUnknownCodePage, L"abc", -1), "");
  EXPECT_EQ(wideToMultiByte(kUnknownCodePage, L"abc", 3), "");
}

}  // namespace
