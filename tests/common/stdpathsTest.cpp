// Path helpers: folder creation and joining.
#include <gtest/gtest.h>

#include "logCapture.h"
#include "stdpaths.h"
#include "testSupport.h"

namespace {

// Captures the default logger's lines for one test.
class MakeDirTest : public ::testing::Test {
 protected:
  // Each search resumes one character past the last hit, so every warning line is counted once.
  int warnings() const {
    std::string text = log.text();
    int count = 0;
    for (auto pos = text.find("[warning] Failed to create directory: "); pos != std::string::npos;
         pos = text.find("[warning] Failed to create directory: ", pos + 1)) {
      ++count;
    }
    return count;
  }

  // The pattern "[%l] %v" writes lines such as "[warning] …", which is the prefix warnings()
  // searches for.
  nimbtest::LogCapture log{"[%l] %v", spdlog::level::info};
  nimbtest::TempDir dir;
};

// An existing folder returns true without touching its contents or logging.
TEST_F(MakeDirTest, ExistingFolderIsKept) {
  nimbtest::writeFile(dir / "keep.txt", "x");
  EXPECT_TRUE(stdpaths::makeDirExists(dir.path()));
  EXPECT_TRUE(std::filesystem::exists(dir / "keep.txt"));
  EXPECT_EQ(warnings(), 0);
}

TEST_F(MakeDirTest, MissingNestedFoldersAreCreated) {
  // Three missing levels, one with a space and a non-ASCII character, are created by a single
  // call.
  auto nested = dir / "a" / "b \u6750" / "c";
  EXPECT_TRUE(stdpaths::makeDirExists(nested));
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_EQ(warnings(), 0);
}

TEST_F(MakeDirTest, FileInTheWayGivesFalseAndOneWarning) {
  nimbtest::writeFile(dir / "file", "content");
  // A regular file at the path gives false and one warning that names the path, and the file keeps
  // its content.
  EXPECT_FALSE(stdpaths::makeDirExists(dir / "file"));
  EXPECT_EQ(warnings(), 1) << log.text();
  EXPECT_NE(log.text().find((dir / "file").string()), std::string::npos);
  EXPECT_EQ(nimbtest::readFile(dir / "file"), "content");
}

TEST_F(MakeDirTest, FolderUnderAFileGivesFalseAndOneWarning) {
  nimbtest::writeFile(dir / "file", "content");
  EXPECT_FALSE(stdpaths::makeDirExists(dir / "file" / "sub"));
  EXPECT_EQ(warnings(), 1) << log.text();
}

// A trailing separator is not doubled, and the UTF-8 name is widened (three bytes to U+6750). An
// absolute name replaces the directory, and an empty directory leaves the name alone.
TEST(JoinPath, InsertsOneSeparatorAndLetsAnAbsoluteNameReplace) {
  struct Row {
    std::wstring directory;
    std::string name;
    std::wstring joined;
  };
  const Row rows[] = {
      {L"/opt/plugin/", "rhino_livesync", L"/opt/plugin/rhino_livesync"},
      {L"/opt/plugin", "rhino_livesync", L"/opt/plugin/rhino_livesync"},
      {L"/opt/\u6750\U0001F600", "locales", L"/opt/\u6750\U0001F600/locales"},
      {L"/opt/plugin", "\xE6\x9D\x90.txt", L"/opt/plugin/\u6750.txt"},
      {L"/opt/plugin", "/etc/absolute", L"/etc/absolute"},
      {L"", "rhino.log", L"rhino.log"},
  };
  for (const auto& row : rows) EXPECT_EQ(joinPath(row.directory, row.name), row.joined) << row.name;
}

}  // namespace
