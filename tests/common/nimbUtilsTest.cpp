// Command-line printing with the plug-in's prefix and the scope guard.
#include <gtest/gtest.h>

#include <stdexcept>

#include "nimbUtils.h"
#include "rhinoHost.h"

namespace {

// printWithPrefix prepends "Nimb ZariRida: " to the text and adds nothing after it, so any line
// end must be in the text.
TEST(PrintWithPrefix, PrintsPrefixAndTextAsTheyAre) {
  struct Row {
    const char* text;
    const char* shown;
  };
  // Rows with %s, %d and %n check that the text is printed as it is, not as a format string. The
  // empty row shows that the prefix alone is still printed.
  const Row rows[] = {
      {"Success\n", "Nimb ZariRida: Success\n"},
      {"100% done %s %d %n\n", "Nimb ZariRida: 100% done %s %d %n\n"},
      {"\xE6\x9D\x90\n", "Nimb ZariRida: \xE6\x9D\x90\n"},
      {"", "Nimb ZariRida: "},
  };
  // The captured command line is cleared before each row, so each comparison sees only that row's
  // output.
  for (const auto& row : rows) {
    rhinohost::clearCommandLine();
    printWithPrefix(row.text);
    EXPECT_EQ(rhinohost::commandLine(), row.shown);
  }
  // The display name matches the printed prefix without ": ".
  EXPECT_STREQ(plugInDisplayName(), L"Nimb ZariRida");
}

// printLineWithPrefix takes wide text and appends a line break itself.
TEST(PrintLineWithPrefix, PrintsPrefixTheLineAsItIsAndALineBreak) {
  struct Row {
    const wchar_t* line;
    const char* shown;
  };
  const Row rows[] = {
      {L"Live sync stopped.", "Nimb ZariRida: Live sync stopped.\n"},
      {L"100% done %s %d %n", "Nimb ZariRida: 100% done %s %d %n\n"},
      {L"\u6750", "Nimb ZariRida: \xE6\x9D\x90\n"},
      {L"", "Nimb ZariRida: \n"},
  };
  for (const auto& row : rows) {
    rhinohost::clearCommandLine();
    printLineWithPrefix(row.line);
    EXPECT_EQ(rhinohost::commandLine(), row.shown);
  }
}

// The guard's action runs when the scope ends normally and also during exception unwinding, but
// only while `armed` is true.
TEST(ScopeExitAction, RunsOnceWhenArmedAlsoWhenUnwinding) {
  int runs = 0;
  {
    ScopeExitAction guard([&] { ++runs; });
  }
  EXPECT_EQ(runs, 1);

  try {
    ScopeExitAction guard([&] { ++runs; });
    throw std::runtime_error("unwind");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(runs, 2);

  {
    ScopeExitAction guard([&] { ++runs; });
    // Disarming before the scope ends suppresses the action, so `runs` stays at 2.
    guard.armed = false;
  }
  EXPECT_EQ(runs, 2);

  { ScopeExitAction empty{std::function<void()>()}; }  // an empty action is not called
}

}  // namespace
