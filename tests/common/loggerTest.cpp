// The plug-in's log: line pattern, rotation, levels from AC_LOG_LEVEL, shutdown and fallback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>

#include "nimbLog.h"
#include "nimbLogger.h"
#include "testSupport.h"

namespace {

// Sets or removes AC_LOG_LEVEL for one test and puts the old value back.
class ScopedLevelVariable {
 public:
  // Reads the old value before touching the variable, so the destructor can put back exactly what
  // was there. A null value removes the variable, while an empty string sets it to empty, which
  // the level test treats as a case of its own.
  explicit ScopedLevelVariable(const char* value) {
    if (const char* old = std::getenv("AC_LOG_LEVEL")) old_ = old;
    if (value != nullptr) {
      ::setenv("AC_LOG_LEVEL", value, 1);
    } else {
      ::unsetenv("AC_LOG_LEVEL");
    }
  }
  ~ScopedLevelVariable() {
    // An empty old_ means the variable was absent before the test, so it is removed again rather
    // than left set.
    if (old_) {
      ::setenv("AC_LOG_LEVEL", old_->c_str(), 1);
    } else {
      ::unsetenv("AC_LOG_LEVEL");
    }
  }

 private:
  std::optional<std::string> old_;
};

class LoggerTest : public ::testing::Test {
 protected:
  // Shuts the log down and puts the global level back to info after every test, so a level read
  // from AC_LOG_LEVEL or an open log file does not carry into the next test.
  void TearDown() override {
    shutdownLogger();
    spdlog::set_level(spdlog::level::info);
  }
  nimbtest::TempDir dir;
  // Members are initialized in declaration order, so dir must stay above logFile, which is built
  // from it.
  std::filesystem::path logFile = dir / "rhino.log";
};

TEST_F(LoggerTest, LineCarriesTimeLevelProcessThreadAndSourceLocation) {
  ASSERT_TRUE(setupLogger(logFile.string()));
  EXPECT_EQ(spdlog::default_logger()->name(), "nimbplugin");
  // The expected line number is taken one line ahead of the log call, so these two lines must stay
  // next to each other.
  int line = __LINE__ + 1;
  NIMB_LOG_INFO("hello {} {}", 42, ON_wString(L"w\u00f6rld"));
  shutdownLogger();

  auto lines = nimbtest::splitLines(nimbtest::readFile(logFile));
  ASSERT_EQ(lines.size(), 1u);
  std::regex pattern(R"(\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[I\] \[)" + std::to_string(::getpid()) +
                     R"(\] \[\d+\] <loggerTest\.cpp:)" + std::to_string(line) + R"(#TestBody> hello 42 w\xC3\xB6rld)");
  EXPECT_TRUE(std::regex_match(lines[0], pattern)) << lines[0];
}

TEST_F(LoggerTest, WarningsReachTheFileAtOnce) {
  ASSERT_TRUE(setupLogger(logFile.string()));
  NIMB_LOG_WARN("disk is full");
  // The file is read without shutting the log down, so the warning must already be in the file
  // when the call returns.
  EXPECT_NE(nimbtest::readFile(logFile).find("[W]"), std::string::npos);
}

TEST_F(LoggerTest, RotationKeepsTheCurrentFileAndThreeOlderOnes) {
  // A 1024-byte limit makes the log turn over after a few lines. 200 lines of more than 100 bytes
  // each are over 20,000 bytes, far more than four files can hold, so the oldest files must have
  // been dropped.
  ASSERT_TRUE(createDefaultLogger(logFile.string(), 1024));
  const std::string filler(100, 'x');
  for (int i = 0; i < 200; ++i) NIMB_LOG_INFO("{} {}", i, filler);
  shutdownLogger();

  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.insert(entry.path().filename().string());
    // No file is over the limit, so the log turns over before a line would go past it, not after.
    EXPECT_LE(entry.file_size(), 1024u) << entry.path();
  }
  EXPECT_EQ(names, (std::set<std::string>{"rhino.log", "rhino.1.log", "rhino.2.log", "rhino.3.log"}));
  // The newest lines are in the current file.
  EXPECT_NE(nimbtest::readFile(logFile).find("199 "), std::string::npos);
}

// The log the load sets up turns over when a line would take rhino.log past 52,428,800 bytes, and
// keeps the current file and three older ones. The file is brought near that size sparsely (the
// seam is the size the file already has when the log opens it), so nothing is written to fill it.
TEST_F(LoggerTest, TheLoadsLogTurnsOverAtFiftyMebibytesKeepingThreeOlderFiles) {
  namespace fs = std::filesystem;
  constexpr std::uintmax_t kLimit = 52428800;
  const auto writeLine = [] { NIMB_LOG_INFO("one line"); };  // the same length every time
  ASSERT_TRUE(setupLogger(logFile.string()));
  writeLine();
  shutdownLogger();
  // One line's size, measured once. For example, with a line of L bytes, a file of kLimit - L
  // bytes ends at exactly kLimit after the write, while kLimit - L + 1 would end one byte over.
  const std::uintmax_t line = fs::file_size(logFile);

  const struct {
    const char* name;
    std::uintmax_t sizeBefore;
    bool turnsOver;
  } cases[] = {{"the line just fits", kLimit - line, false},
               {"the line is one byte too long", kLimit - line + 1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder holding three older files marked old 1 to old 3, so
    // their contents show how the names shifted.
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove(entry.path());
    for (int i = 1; i <= 3; ++i) {
      nimbtest::writeFile(dir / ("rhino." + std::to_string(i) + ".log"), "old " + std::to_string(i));
    }
    nimbtest::writeFile(logFile, "");
    // Grows the empty file to the case's size without writing its bytes one by one.
    fs::resize_file(logFile, c.sizeBefore);
    ASSERT_TRUE(setupLogger(logFile.string()));
    writeLine();
    shutdownLogger();

    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"rhino.log", "rhino.1.log", "rhino.2.log", "rhino.3.log"}));
    // After a turn-over the current file holds only the new line. The previous current file
    // becomes rhino.1.log, unchanged in size, each older file moves up one number, and the old
    // rhino.3.log is gone.
    if (c.turnsOver) {
      EXPECT_EQ(fs::file_size(logFile), line);
      EXPECT_EQ(fs::file_size(dir / "rhino.1.log"), c.sizeBefore);
      EXPECT_EQ(nimbtest::readFile(dir / "rhino.2.log"), "old 1");
      EXPECT_EQ(nimbtest::readFile(dir / "rhino.3.log"), "old 2");
    } else {
      // Without a turn-over the line is appended, bringing the file to exactly kLimit, and the
      // older files keep their names.
      EXPECT_EQ(fs::file_size(logFile), kLimit);
      EXPECT_EQ(nimbtest::readFile(dir / "rhino.1.log"), "old 1");
    }
  }
}

TEST_F(LoggerTest, LevelsComeFromAcLogLevel) {
  struct Case {
    const char* variable;
    bool debugShown;
    bool infoShown;
  };
  // A bare level sets the level. A name=level pair counts only for nimbplugin, so "other=err"
  // leaves the default, info.
  const Case cases[] = {
      {nullptr, false, true},
      {"", false, true},
      {"debug", true, true},
      {"warn", false, false},
      {"nimbplugin=warn", false, false},
      {"other=debug,nimbplugin=trace", true, true},
      {"other=err", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variable ? c.variable : "(unset)");
    std::filesystem::remove(logFile);
    {
      // The variable is set only while setupLogger runs and is restored when this block ends, so
      // the level must be read at set-up, not at each log call.
      ScopedLevelVariable variable(c.variable);
      ASSERT_TRUE(setupLogger(logFile.string()));
    }
    NIMB_LOG_DEBUG("a debug line");
    NIMB_LOG_INFO("an info line");
    NIMB_LOG_WARN("a warn line");
    shutdownLogger();
    // The level is reset here as well as in TearDown, because a debug or warn level from one case
    // would otherwise reach the next case of this same test.
    spdlog::set_level(spdlog::level::info);
    std::string text = nimbtest::readFile(logFile);
    EXPECT_EQ(text.find("a debug line") != std::string::npos, c.debugShown);
    EXPECT_EQ(text.find("an info line") != std::string::npos, c.infoShown);
    EXPECT_NE(text.find("a warn line"), std::string::npos);
  }
}

TEST_F(LoggerTest, LinesAfterShutdownGoNowhere) {
  ASSERT_TRUE(setupLogger(logFile.string()));
  NIMB_LOG_INFO("before");
  shutdownLogger();
  std::string before = nimbtest::readFile(logFile);

  NIMB_LOG_INFO("after");
  NIMB_LOG_ERROR("after {}", 2);
  // Goes around the plug-in's macros. After shutdown a default logger must still exist, still
  // named nimbplugin, and write nothing.
  spdlog::info("through the library's own call");  // must not meet a null default logger
  ASSERT_NE(spdlog::default_logger_raw(), nullptr);
  EXPECT_EQ(spdlog::default_logger_raw()->name(), "nimbplugin");
  EXPECT_EQ(nimbtest::readFile(logFile), before);
  EXPECT_NE(before.find("before"), std::string::npos);
}

// A regular file where the log's folder should be makes the path impossible to open. setupLogger
// returns false but still installs a discarding logger named nimbplugin, and leaves the file in
// the way untouched.
TEST_F(LoggerTest, UnopenableFileLeavesADiscardingLogger) {
  nimbtest::writeFile(dir / "occupied", "a file where the log folder should be");
  EXPECT_FALSE(setupLogger((dir / "occupied" / "rhino.log").string()));
  ASSERT_NE(spdlog::default_logger_raw(), nullptr);
  EXPECT_EQ(spdlog::default_logger_raw()->name(), "nimbplugin");
  NIMB_LOG_WARN("goes nowhere");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir / "occupied"));

  // A later set-up on a good path works again.
  EXPECT_TRUE(setupLogger(logFile.string()));
  NIMB_LOG_WARN("here");
  EXPECT_NE(nimbtest::readFile(logFile).find("here"), std::string::npos);
}

}  // namespace
