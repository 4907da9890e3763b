// The archive library: loading the 7-Zip module, and ZIP archives that other readers accept and
// that hold exactly the files they were made from, whatever the number of deflating threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "archiveCheck.h"
#include "bit7z/bit7z.hpp"
#include "testSupport.h"

namespace fs = std::filesystem;
using nimbtest::TempDir;

namespace {

// The broken module is one that loads but lacks the CreateObject entry, as the message expected
// for it shows.
const std::string kModule = NIMB_SEVENZIP_MODULE;
const std::string kBrokenModule = NIMB_SEVENZIP_BROKEN_MODULE;

// The library lives only inside the try block, so a module that loads is released at once; an
// empty result means construction did not throw.
std::string loadError(const std::string& path) {
  try {
    bit7z::Bit7zLibrary library(path);
  } catch (const bit7z::BitException& error) {
    return error.what();
  }
  return "";
}

TEST(Bit7zLibraryTest, LoadsTheModuleByItsPathAndNamesWhatIsWrong) {
  TempDir dir;
  // This file exists but is not a library, so the load must fail on its content and not only on a
  // missing path.
  nimbtest::writeFile(dir / "7z.dll", "not a library");
  EXPECT_EQ(loadError(kModule), "");
  // A missing folder and a file that is not a library both produce the same message.
  EXPECT_EQ(loadError((dir / "missing" / "7z.dll").string()), "Failed to load the 7-zip library");
  EXPECT_EQ(loadError((dir / "7z.dll").string()), "Failed to load the 7-zip library");
  EXPECT_EQ(loadError(kBrokenModule), "Failed to get CreateObject function");
  // A bare name is never looked up on a search path.
  EXPECT_EQ(loadError("7z.dll"), "Failed to load the 7-zip library");
}

// A folder tree with what archives get wrong: nesting, empty files and folders, non-ASCII
// names, and files larger than the writer's pieces: one that does not compress well and one
// that does not compress at all (stored blocks where the pieces join).
struct Sample {
  TempDir dir;
  // The tree sits in its own subfolder so that the archive and the extracted copy, both written
  // into dir, stay out of what is archived and compared.
  fs::path work = dir / "work";

  Sample() {
    fs::create_directories(work / "unit" / "textures" / "deep");
    fs::create_directories(work / "empty folder");
    fs::create_directories(work / "单元 été");
    nimbtest::writeFile(work / "icon.png", "PNG data");
    nimbtest::writeFile(work / "groupInfo.json", R"({"a":1})");
    nimbtest::writeFile(work / "unit" / "info.json", std::string(5000, 'x'));
    nimbtest::writeFile(work / "unit" / "empty.bin", "");
    nimbtest::writeFile(work / "unit" / "textures" / "木纹 wood.jpg", "jpeg bytes");
    nimbtest::writeFile(work / "unit" / "textures" / "deep" / "n.txt", "deep");
    nimbtest::writeFile(work / "单元 été" / "1.nimbMesh", "mesh");
    // Each byte is 'a' unless a draw is divisible by seven, in which case a second draw gives the
    // byte. The fixed seed 7 makes the content the same on every run.
    std::string large(3 * 1024 * 1024 + 17, '\0');
    std::mt19937 random(7);
    for (auto& c : large) c = static_cast<char>(random() % 7 == 0 ? random() : 'a');
    nimbtest::writeFile(work / "unit" / "large.bin", large);
    // This continues the same generator, so every byte is a fresh draw and deflate finds nothing
    // to shrink.
    std::string noise(2 * 1024 * 1024 + 5, '\0');
    for (auto& c : noise) c = static_cast<char>(random());
    nimbtest::writeFile(work / "unit" / "textures" / "noise.jpg", noise);
  }

  // Files at the root one by one, folders whole.
  void addTo(bit7z::BitArchiveWriter& writer) const {
    // Only top-level entries are visited; a folder is handed over whole, so the writer walks its
    // contents.
    for (const auto& entry : fs::directory_iterator(work)) {
      if (entry.is_directory()) {
        writer.addDirectory(entry.path().string());
      } else {
        writer.addFile(entry.path().string());
      }
    }
  }

  // Only regular files count, so folders and empty files add nothing. This sum is what the total
  // callback and the last progress position must equal.
  std::uint64_t bytes() const {
    std::uint64_t sum = 0;
    for (const auto& entry : fs::recursive_directory_iterator(work))
      if (entry.is_regular_file()) sum += entry.file_size();
    return sum;
  }
};

class ZipWriterThreads : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ZipWriterThreads, ArchiveTestsCleanAndExtractsToTheSameTree) {
  Sample sample;
  bit7z::Bit7zLibrary library(kModule);
  bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
  // The thread count comes from the instantiation: 1, 2 or 8.
  writer.setThreadsCount(GetParam());
  EXPECT_EQ(writer.threadsCount(), GetParam());

  // The total callback is expected on the calling thread, so totals and totalThread go unlocked.
  // Progress may arrive from deflating threads, so positions are guarded by the mutex.
  std::vector<std::uint64_t> totals;
  std::mutex mutex;
  std::vector<std::uint64_t> positions;
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id totalThread;
  writer.setTotalCallback([&](std::uint64_t total) {
    totals.push_back(total);
    totalThread = std::this_thread::get_id();
  });
  writer.setProgressCallback([&](std::uint64_t done) {
    std::lock_guard lock(mutex);
    positions.push_back(done);
    // Returning true lets compression go on; the stop test returns false instead.
    return true;
  });
  sample.addTo(writer);
  // The format is fixed by BitFormat::Zip, not by the file's extension.
  fs::path archive = sample.dir / "out.ruzev";
  writer.compressTo(archive.string());

  ASSERT_EQ(totals.size(), 1u);
  EXPECT_EQ(totals[0], sample.bytes());
  EXPECT_EQ(totalThread, caller);
  ASSERT_FALSE(positions.empty());
  // is_sorted allows equal neighbours, so repeated positions pass but a step backwards fails.
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(positions.back(), sample.bytes());

  EXPECT_EQ(nimbtest::unzipTest(archive), 0);
  // The 7-Zip check runs only where that tool is installed; the unzip checks always run.
  if (nimbtest::haveSevenZip()) {
    EXPECT_EQ(nimbtest::sevenZipTest(archive), 0);
  }
  fs::path out = sample.dir / "out";
  ASSERT_EQ(nimbtest::unzipExtract(archive, out), 0);
  // The extracted tree must match the source tree, so every file's content and every empty file
  // and folder is compared.
  EXPECT_EQ(nimbtest::readTree(out), nimbtest::readTree(sample.work));
}

INSTANTIATE_TEST_SUITE_P(Threads, ZipWriterThreads, ::testing::Values(1u, 2u, 8u));

TEST(ZipWriterTest, ThreadCountZeroMeansOnePerHardwareThread) {
  bit7z::Bit7zLibrary library(kModule);
  bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
  writer.setThreadsCount(0);
  // hardware_concurrency may report 0, hence the floor of one thread.
  EXPECT_EQ(writer.threadsCount(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(ZipWriterTest, NeverWritesOverAnExistingFile) {
  Sample sample;
  fs::path archive = sample.dir / "out.ruzev";
  // The existing file must survive the throw byte for byte.
  nimbtest::writeFile(archive, "the user's file");
  bit7z::Bit7zLibrary library(kModule);
  bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
  sample.addTo(writer);
  EXPECT_THROW(writer.compressTo(archive.string()), bit7z::BitException);
  EXPECT_EQ(nimbtest::readFile(archive), "the user's file");
}

TEST(ZipWriterTest, StoppedOrFailedCompressionLeavesNoFile) {
  Sample sample;
  bit7z::Bit7zLibrary library(kModule);
  fs::path archive = sample.dir / "out.ruzev";
  {
    bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
    writer.setThreadsCount(2);
    // A progress callback that returns false stops the work. With two threads, this checks that no
    // partly written file is left behind.
    writer.setProgressCallback([](std::uint64_t) { return false; });
    sample.addTo(writer);
    EXPECT_THROW(writer.compressTo(archive.string()), bit7z::BitException);
    EXPECT_FALSE(fs::exists(archive));
  }
  {
    bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
    sample.addTo(writer);
    // The file is removed after it was added, so the failure comes only at compress time.
    fs::remove(sample.work / "icon.png");  // gone between adding and compressing
    EXPECT_THROW(writer.compressTo(archive.string()), bit7z::BitException);
    EXPECT_FALSE(fs::exists(archive));
  }
}

TEST(ZipWriterTest, RefusesWhatCannotBeAnEntry) {
  Sample sample;
  bit7z::Bit7zLibrary library(kModule);
  bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
  fs::path file = sample.work / "icon.png";
  // A missing path, a folder given to addFile and a file given to addDirectory are all refused.
  EXPECT_THROW(writer.addFile((sample.work / "none").string()), bit7z::BitException);
  EXPECT_THROW(writer.addFile((sample.work / "unit").string()), bit7z::BitException);
  EXPECT_THROW(writer.addDirectory(file.string()), bit7z::BitException);
  // Parent steps, absolute paths, backslashes and empty segments are refused as entry names;
  // streaming the name labels whichever one fails.
  for (const char* name : {"../evil", "/abs", "a/../b", "a\\b", "a//b"})
    EXPECT_THROW(writer.addFile(file.string(), name), bit7z::BitException) << name;
  EXPECT_NO_THROW(writer.addFile(file.string(), "sub/icon.png"));
}

TEST(ZipWriterTest, SymbolicLinksInsideFoldersAreLeftOut) {
  Sample sample;
  // symlink_status does not follow the link, so the later check sees the link itself. large.bin
  // proves the rest of the folder was still archived.
  fs::create_symlink("/etc/passwd", sample.work / "unit" / "link");
  bit7z::Bit7zLibrary library(kModule);
  bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
  writer.addDirectory((sample.work / "unit").string());
  fs::path archive = sample.dir / "out.zip";
  writer.compressTo(archive.string());
  fs::path out = sample.dir / "out";
  ASSERT_EQ(nimbtest::unzipExtract(archive, out), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(out / "unit" / "link")));
  EXPECT_TRUE(fs::exists(out / "unit" / "large.bin"));
}

}  // namespace
