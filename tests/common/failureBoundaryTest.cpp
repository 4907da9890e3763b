// The failure boundary: what runs guarded never escapes, and the log says what was being done, why
// it failed and where the boundary stands.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "failureBoundary.h"
#include "logCapture.h"

namespace {

// "<level> <file>:<line> <message>"
constexpr const char* kPattern = "%l %s:%# %v";

std::string at(int line) { return "failureBoundaryTest.cpp:" + std::to_string(line); }

std::string levelName(spdlog::level::level_enum level) {
  const auto name = spdlog::level::to_string_view(level);
  return std::string(name.data(), name.size());
}

TEST(RunGuarded, ReturnsWhetherTheWorkEndedNormallyAndLogsWhyNot) {
  struct NotAnException {};
  const struct {
    const char* name;
    std::function<void()> work;
    spdlog::level::level_enum level;
    bool succeeded;
    std::string logged;  // after "<level> <where> "; empty: nothing
  } cases[] = {
      {"normal return", [] {}, spdlog::level::err, true, ""},
      {"standard exception", [] { throw std::runtime_error("disk full"); }, spdlog::level::err, false,
       "Writing the archive: disk full"},
      {"a contract broken further down", [] { breakContract("no session"); }, spdlog::level::err, false,
       "Writing the archive: no session"},
      {"anything else", [] { throw NotAnException{}; }, spdlog::level::err, false,
       "Writing the archive: unknown exception"},
      {"at the caller's level", [] { throw std::runtime_error("busy"); }, spdlog::level::warn, false,
       "Writing the archive: busy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nimbtest::LogCapture log(kPattern);
    const int line = __LINE__ + 1;
    const bool succeeded = runGuarded("Writing the archive", c.work, c.level);
    EXPECT_EQ(succeeded, c.succeeded);
    const std::vector<std::string> expected =
        c.logged.empty() ? std::vector<std::string>{}
                         : std::vector<std::string>{levelName(c.level) + " " + at(line) + " " + c.logged};
    EXPECT_EQ(log.lines(), expected);
  }
}

// Where the log line's wording is the caller's: the report gets the exception's text, or null for
// anything that is not a standard exception; a report that throws itself escapes no more than the
// work did.
TEST(RunGuarded, WithTheCallersOwnReport) {
  std::vector<std::string> reports;
  auto report = [&](const char* reason) { reports.push_back(reason != nullptr ? reason : "(null)"); };
  EXPECT_TRUE(runGuardedWith([] {}, report));
  EXPECT_FALSE(runGuardedWith([] { throw std::out_of_range("index 7"); }, report));
  EXPECT_FALSE(runGuardedWith([] { throw 42; }, report));
  EXPECT_EQ(reports, (std::vector<std::string>{"index 7", "(null)"}));

  bool escaped = false;
  try {
    EXPECT_FALSE(runGuardedWith([] { throw std::runtime_error("first"); },
                                [](const char*) { throw std::runtime_error("the report failed too"); }));
  } catch (...) {
    escaped = true;
  }
  EXPECT_FALSE(escaped);
}

// The same boundary as a catch block: the exception being handled is logged as runGuarded logs it.
TEST(LogCaughtFailure, LogsTheExceptionBeingHandled) {
  nimbtest::LogCapture log(kPattern);
  int lines[2];
  try {
    throw std::runtime_error("no module");
  } catch (...) {
    lines[0] = __LINE__ + 1;
    logCaughtFailure("Failed to load the plug-in");
  }
  try {
    throw 3.5;
  } catch (...) {
    lines[1] = __LINE__ + 1;
    logCaughtFailure("Failed to load the plug-in", spdlog::level::critical);
  }
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "error " + at(lines[0]) + " Failed to load the plug-in: no module",
                             "critical " + at(lines[1]) + " Failed to load the plug-in: unknown exception",
                         }));
}

// A broken precondition stops the caller; a broken invariant where the caller goes on is logged.
TEST(BrokenContract, ThrowsOrLogsWithTheCallersPlace) {
  try {
    breakContract("the session is not open");
    ADD_FAILURE() << "breakContract returned";
  } catch (const ContractViolation& violation) {
    EXPECT_STREQ(violation.what(), "the session is not open");
    // Callers that guard against bad arguments catch it as one.
    EXPECT_NE(dynamic_cast<const std::invalid_argument*>(&violation), nullptr);
  }

  nimbtest::LogCapture log(kPattern);
  const int line = __LINE__ + 1;
  reportBrokenContract("a node was left open");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"error " + at(line) + " a node was left open"});
}

}  // namespace
