// Texture file lookup over a real folder: stored path, Rhino's search, "<stem>_*" folders beside the
// document, the document's folder; unreadable folders and directories never answer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "docFixture.h"
#include "nimbTextureLocator.h"
#include "permissionChecks.h"
#include "testSupport.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary root with a work folder, where the document path usually
// points.
class TextureLookup : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root / "work"); }
  // Owner rights are given back to House_locked so the temporary folder can be removed. The
  // error_code form ignores the missing folder in the tests that never make it.
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root / "work" / "House_locked", fs::perms::owner_all, ec);
  }
  // Creates any missing parent folders, writes a small file, and returns its full path under root.
  fs::path file(const fs::path& relative) {
    fs::path p = root / relative;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "png";
    return p;
  }
  std::wstring locate(const std::wstring& stored, const std::string& docPath) {
    // A new document is made for each call, so every lookup sees the files created up to that
    // point.
    DocFixture f("{}", root.string(), docPath);
    return locateTextureFile(ON_wString(stored), f.doc);
  }
  nimbtest::TempDir folder;
  const fs::path root = folder.path();
  // A stored path that does not exist here, so only its file name can lead to a match.
  const std::wstring windowsPath = L"D:\\old\\tex\\brick.jpg";
};

TEST_F(TextureLookup, StoredPathThatExistsWinsOverCopies) {
  fs::path stored = file("elsewhere/brick.jpg");
  file("work/brick.jpg");
  // The stored path exists, so it is returned even though the document's folder holds a copy.
  EXPECT_EQ(locate(stored.wstring(), (root / "work/House.3dm").string()), stored.wstring());
}

TEST_F(TextureLookup, HostSearchComesBeforeDocumentFolders) {
  fs::path found = file("library/brick.jpg");
  file("work/brick.jpg");
  // The host search folder holds a copy, and it is returned ahead of work/brick.jpg.
  rdkhost::setFindFileFolders({(root / "library").wstring()});
  EXPECT_EQ(locate(windowsPath, (root / "work/House.3dm").string()), found.wstring());
}

TEST_F(TextureLookup, StemFoldersThenTheDocumentFolder) {
  std::string doc = (root / "work/House.3dm").string();
  file("work/House/brick.jpg");          // the stem alone does not match
  file("work/Housetextures/brick.jpg");  // no underscore
  // Neither folder has the "House_" prefix, and work/ has no copy yet, so the stored path comes
  // back unchanged.
  EXPECT_EQ(locate(windowsPath, doc), windowsPath);
  fs::path last = file("work/brick.jpg");
  EXPECT_EQ(locate(windowsPath, doc), last.wstring());
  fs::path sub = file("work/House_textures/brick.jpg");
  // With both present, the House_textures copy wins over the document folder's copy.
  EXPECT_EQ(locate(windowsPath, doc), sub.wstring());
  // A slash-separated stored path yields the same file name, so it finds the same copy.
  EXPECT_EQ(locate(L"/mnt/old/tex/brick.jpg", doc), sub.wstring());
}

TEST_F(TextureLookup, SeveralStemFoldersAreSearchedInDirectoryOrder) {
  std::string doc = (root / "work/House.3dm").string();
  fs::create_directories(root / "work/House_a");
  fs::create_directories(root / "work/House_b");
  DocFixture f("{}", root.string(), doc);
  std::vector<std::wstring> folders = listDocumentSubfolders(f.doc);
  std::vector<std::wstring> expected;
  // Expected order is taken from the iterator itself, not sorted, with the document's folder last.
  for (const auto& e : fs::directory_iterator(root / "work")) {
    if (e.is_directory()) expected.push_back(e.path().wstring());
  }
  expected.push_back((root / "work").wstring());
  EXPECT_EQ(folders, expected);
  // Only the second stem folder holds the file, so the search reaches past the first one to find
  // it.
  fs::path inSecond = file(fs::path(expected[1]).lexically_relative(root) / "brick.jpg");
  EXPECT_EQ(locate(windowsPath, doc), inSecond.wstring());
}

TEST_F(TextureLookup, UnsavedDocumentKeepsTheStoredPath) {
  file("work/brick.jpg");
  // An empty document path gives no folders to search, so work/brick.jpg is never found.
  EXPECT_EQ(locate(windowsPath, ""), windowsPath);
}

TEST_F(TextureLookup, DirectoriesAndSeparatorOnlyNamesAreNeverAnswers) {
  std::string doc = (root / "work/House.3dm").string();
  fs::create_directories(root / "work/House_textures/brick.jpg");  // a folder named like the file
  // An entry whose status cannot be read (a symbolic link to itself) is passed over, not thrown.
  fs::create_symlink("House_loop", root / "work/House_loop");
  // Neither the directory named brick.jpg nor the self-link is an answer, so the stored path comes
  // back.
  EXPECT_EQ(locate(windowsPath, doc), windowsPath);
  EXPECT_EQ(locate(L"C:\\textures\\", doc), L"C:\\textures\\");
  // Names without a file part come back exactly as stored.
  EXPECT_EQ(locate(L"..", doc), L"..");
}

TEST_F(TextureLookup, UnreadableFolderDoesNotThrow) {
  std::string doc = (root / "work/House.3dm").string();
  file("work/House_locked/brick.jpg");
  fs::permissions(root / "work/House_locked", fs::perms::none);
  fs::path last = file("work/brick.jpg");
  nimbtest::PermissionChecksForRoot checked;
  std::error_code unreadable;
  (void)fs::status(root / "work/House_locked/brick.jpg", unreadable);
  // If the test could still read the folder, the case would prove nothing, so the test stops here.
  ASSERT_EQ(unreadable, std::errc::permission_denied) << "the locked folder must be unreadable to this test";
  std::wstring got;
  EXPECT_NO_THROW(got = locate(windowsPath, doc));
  // The locked folder is passed over, and the document folder's copy answers.
  EXPECT_EQ(got, last.wstring());
}

TEST(TextureFileName, SplitsOnBothSeparators) {
  EXPECT_EQ(textureFileName(L"D:\\old\\tex\\brick.jpg"), L"brick.jpg");
  EXPECT_EQ(textureFileName(L"/a/b\\c.png"), L"c.png");
  EXPECT_EQ(textureFileName(L"plain.png"), L"plain.png");
  // A trailing ".." or separator leaves no file name, so the result is empty.
  EXPECT_EQ(textureFileName(L"a/.."), L"");
  EXPECT_EQ(textureFileName(L"a/"), L"");
}

}  // namespace
