// Packing the export's work folder: the temporary name beside the target, the meter's scale, the
// archive other readers accept, and failures that leave the user's file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include <sys/resource.h>
#include <unistd.h>

#include "archiveCheck.h"
#include "logCapture.h"
#include "nimbArchiveCompressor.h"
#include "nimbRhinoExporterTf.h"
#include "nimbTexts.h"
#include "plugInFolder.h"
#include "progressCallback.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "stdpaths.h"
#include "testSupport.h"
#include "textConvert.h"

namespace fs = std::filesystem;
using nimbtest::LogCapture;
using nimbtest::TempDir;

namespace {

const fs::path kModule = NIMB_SEVENZIP_MODULE;
const fs::path kBrokenModule = NIMB_SEVENZIP_BROKEN_MODULE;

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(UniqueArchivePathTest, MovesOnPastEverythingThatExists) {
  TempDir dir;
  struct Case {
    std::vector<std::string> existing;
    std::string target, expected;
  };
  const std::vector<Case> cases = {
      {{}, "out.ruzev", "out.ruzev"},
      {{"out.ruzev"}, "out.ruzev", "out__tmp..ruzev"},
      {{"out.ruzev", "out__tmp..ruzev"}, "out.ruzev", "out__tmp.__tmp..ruzev"},
      {{"out"}, "out", "out__tmp."},
      {{"模型 été.ruzev"}, "模型 été.ruzev", "模型 été__tmp..ruzev"},
  };
  for (const auto& c : cases) {
    TempDir folder;
    for (const auto& name : c.existing) nimbtest::writeFile(folder / name, "x");
    EXPECT_EQ(uniqueArchivePath(folder / c.target), folder / c.expected) << c.target;
  }
  // A dangling link is something there too: it is never written through.
  fs::create_symlink(dir / "nowhere", dir / "link.ruzev");
  EXPECT_EQ(uniqueArchivePath(dir / "link.ruzev"), dir / "link__tmp..ruzev");
}

TEST(ScaleArchiveTotalTest, SmallestPowerOfTwoThatFitsTheMeter) {
  struct Case {
    std::uint64_t total, divisor, scaled;
  };
  const std::uint64_t two31 = std::uint64_t{1} << 31;
  for (const Case& c : std::vector<Case>{{0, 1, 0},
                                         {12345, 1, 12345},
                                         {two31 - 1, 1, two31 - 1},
                                         {two31, 2, two31 / 2},
                                         {two31 * 4, 8, two31 / 2},
                                         {two31 * 4 + 15, 8, two31 / 2 + 1}}) {
    ArchiveScale scale = scaleArchiveTotal(c.total);
    EXPECT_EQ(scale.divisor, c.divisor) << c.total;
    EXPECT_EQ(scale.scaledTotal, c.scaled) << c.total;
  }
}

class CompressFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = rhinohost::openEmptyDocument();
    rhinohost::clearMeterCalls();
    // A work folder as the export leaves it: root files, unit folders with textures.
    fs::create_directories(work / "3F2504E0-4F89-11D3-9A0C-0305E82C3301" / "textures");
    fs::create_directories(work / "9A0C0305-4F89-11D3-3F25-04E0E82C3301");
    nimbtest::writeFile(work / "icon.png", "png");
    nimbtest::writeFile(work / "groupInfo.json", "{}");
    nimbtest::writeFile(work / "3F2504E0-4F89-11D3-9A0C-0305E82C3301" / "info.json", "{}");
    nimbtest::writeFile(work / "3F2504E0-4F89-11D3-9A0C-0305E82C3301" / "textures" / "木纹 été.jpg", "jpeg");
    nimbtest::writeFile(work / "9A0C0305-4F89-11D3-3F25-04E0E82C3301" / "empty", "");
    std::string mesh(2 * 1024 * 1024 + 3, 'm');
    std::mt19937 random(3);
    for (auto& c : mesh) c = static_cast<char>(random() % 5 == 0 ? random() : c);
    nimbtest::writeFile(work / "9A0C0305-4F89-11D3-3F25-04E0E82C3301" / "1.nimbMesh", mesh);
  }
  void TearDown() override { rhinohost::closeDocument(doc); }

  bool compress(const fs::path& library, const fs::path& target) {
    return compressFolderTo(doc, library, work, progress, target);
  }

  std::vector<rhinohost::MeterCall> calls(rhinohost::MeterCall::Op op) const {
    std::vector<rhinohost::MeterCall> v;
    for (const auto& c : rhinohost::meterCalls())
      if (c.op == op) v.push_back(c);
    return v;
  }

  std::uint64_t workBytes() const {
    std::uint64_t sum = 0;
    for (const auto& entry : fs::recursive_directory_iterator(work))
      if (entry.is_regular_file()) sum += entry.file_size();
    return sum;
  }

  rhinohost::MeterRecording meterRecording;  // the meter calls of each test, from its start
  TempDir dir;
  fs::path work = dir / "work";
  CRhinoDoc* doc = nullptr;
  std::unique_ptr<ProgressCallback> progress;
};

TEST_F(CompressFixture, ReplacesAnExistingTargetWithTheWholeWorkFolder) {
  LogCapture log;
  fs::path target = dir / "model.ruzev";
  nimbtest::writeFile(target, "the old archive");
  ASSERT_TRUE(compress(kModule, target));

  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"model.ruzev", "work"}));
  EXPECT_EQ(nimbtest::unzipTest(target), 0);
  if (nimbtest::haveSevenZip()) {
    EXPECT_EQ(nimbtest::sevenZipTest(target), 0);
  }
  fs::path out = dir / "out";
  ASSERT_EQ(nimbtest::unzipExtract(target, out), 0);
  EXPECT_EQ(nimbtest::readTree(out), nimbtest::readTree(work));

  std::uint64_t total = workBytes();
  EXPECT_TRUE(log.has("info Start Compressing"));
  EXPECT_TRUE(log.has("info CompressionCount: " + std::to_string(total) + " " + std::to_string(total)));
  EXPECT_TRUE(log.has("info End Compressing"));

  // The meter ran from the known total to its end, labelled, and was ended.
  auto starts = calls(rhinohost::MeterCall::Op::Start);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].label, txtBuildingArchive);
  EXPECT_EQ(calls(rhinohost::MeterCall::Op::End).size(), 1u);
  auto* meter = dynamic_cast<RhinoProgressCallbackMt*>(progress.get());
  ASSERT_NE(meter, nullptr);
  auto counted = meter->snapshot();
  EXPECT_GT(counted.scaledMaximum, 0u);
  EXPECT_EQ(counted.current, counted.scaledMaximum);
}

TEST_F(CompressFixture, AMissingTargetIsWrittenInPlace) {
  fs::path target = dir / "new.ruzev";
  ASSERT_TRUE(compress(kModule, target));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"new.ruzev", "work"}));
  EXPECT_EQ(nimbtest::unzipTest(target), 0);
}

TEST_F(CompressFixture, FailuresLeaveTheTargetAsItWasAndNoTemporaryFile) {
  struct Case {
    const char* what;
    fs::path library;
    bool removeWork;
    std::string warning;  // empty: any
    bool toldToReinstall;  // the module is the user's to mend: one line on the command line
  };
  const std::vector<Case> cases = {
      {"missing module", dir / "nowhere" / "7z.dll", false, "warning Failed to load the 7-zip library", true},
      {"module without CreateObject", kBrokenModule, false, "warning Failed to get CreateObject function", true},
      {"missing work folder", kModule, true, "", false},
  };
  const std::string told = "Nimb ZariRida: " + wideToUtf8(txtArchiveModuleMissing) + "\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    rhinohost::clearMeterCalls();
    rhinohost::clearCommandLine();
    fs::path target = dir / "keep.ruzev";
    nimbtest::writeFile(target, "the user's archive");
    fs::path savedWork = dir / "saved";
    if (c.removeWork) fs::rename(work, savedWork);
    EXPECT_FALSE(compress(c.library, target));
    if (c.removeWork) fs::rename(savedWork, work);
    EXPECT_EQ(nimbtest::readFile(target), "the user's archive");
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"keep.ruzev", "work"}));
    if (!c.warning.empty()) {
      EXPECT_TRUE(log.has(c.warning));
    }
    EXPECT_FALSE(log.has("info End Compressing"));
    EXPECT_EQ(rhinohost::commandLine(), c.toldToReinstall ? told : std::string());
    // Never started, so never ended either.
    EXPECT_TRUE(rhinohost::meterCalls().empty());
  }
}

TEST_F(CompressFixture, APackingFailureAfterTheTotalEndsTheWaitAndTheMeter) {
  // The folder of the target is missing: the archive cannot be created once packing begins.
  fs::path target = dir / "missing folder" / "model.ruzev";
  EXPECT_FALSE(compress(kModule, target));
  EXPECT_FALSE(fs::exists(dir / "missing folder"));
  EXPECT_EQ(calls(rhinohost::MeterCall::Op::Start).size(), calls(rhinohost::MeterCall::Op::End).size());
}

// Packing that fails after the temporary archive was begun: the work files cannot be opened once
// the archive is (the process may hold no further file), so the failure comes mid-way and not
// before. The user's archive is replaced only by a complete one.
TEST_F(CompressFixture, AFailureWhilePackingLeavesTheTargetAsItWas) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime opens a pipe of its own to check pointers while the process is
  // logging, which the tight file limit below refuses; the plain builds run this test.
  GTEST_SKIP() << "needs file descriptors the sanitizer runtime takes";
#endif
  // Root files only: the walk of the work folder holds one folder open at a time.
  fs::remove_all(work);
  fs::create_directories(work);
  nimbtest::writeFile(work / "info.json", "{}");
  nimbtest::writeFile(work / "1.nimbMesh", std::string(100000, 'm'));
  fs::path target = dir / "keep.ruzev";
  nimbtest::writeFile(target, "the user's archive");
  LogCapture log;
  bool packed;
  {
    // Room for exactly one more open file: the module while it loads, the folder while it is
    // walked, then the archive; opening a work file while the archive is open fails.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    packed = compress(kModule, target);
    ::setrlimit(RLIMIT_NOFILE, &saved);
  }
  EXPECT_FALSE(packed);
  EXPECT_TRUE(log.has("info CompressionCount: 100002 100002"));  // packing had begun
  EXPECT_FALSE(log.has("info End Compressing"));
  EXPECT_EQ(nimbtest::readFile(target), "the user's archive");
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"keep.ruzev", "work"}));
  EXPECT_EQ(calls(rhinohost::MeterCall::Op::Start).size(), calls(rhinohost::MeterCall::Op::End).size());
}

TEST_F(CompressFixture, AFailedMoveKeepsTheTargetAndRemovesTheTemporaryArchive) {
  fs::path target = dir / "folder.ruzev";  // a folder the archive cannot replace
  fs::create_directories(target / "inside");
  EXPECT_FALSE(compress(kModule, target));
  EXPECT_TRUE(fs::is_directory(target / "inside"));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"folder.ruzev", "work"}));
}

TEST_F(CompressFixture, AnEmptyWorkFolderDoesNotWaitForATotalThatNeverComes) {
  fs::remove_all(work);
  fs::create_directories(work);
  fs::path target = dir / "empty.ruzev";
  EXPECT_TRUE(compress(kModule, target));
  EXPECT_TRUE(fs::exists(target));
  EXPECT_TRUE(rhinohost::meterCalls().empty());
}

TEST_F(CompressFixture, ExporterPacksWithTheModuleBesideThePlugIn) {
  nimbtest::useProgramFolderAsPlugInFolder();
  EXPECT_EQ(sevenZipLibraryPath(), fs::path(wideToUtf8(plugInFolderPath())) / "7z.dll");
  fs::path target = dir / "模型.ruzev";
  nimbtest::writeFile(target, "old");
  {
    NimbRhinoExporterTf exporter(doc, utf8ToWide(work.string()));
    EXPECT_TRUE(exporter.compressTo(utf8ToWide(target.string())));
  }
  nimbtest::clearPlugInFolder();
  EXPECT_EQ(nimbtest::unzipTest(target), 0);
}

}  // namespace
