// A failed export as a user meets it: a unit that cannot be written, a target folder that cannot
// be written into, a missing 7-Zip module and a disk that fills up. The existing archive is never
// touched, nothing is left beside it, and the user is told.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "archiveCheck.h"
#include "exportRun.h"
#include "testSupport.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using nimbtest::exportEvent;
using nimbtest::HostLaunch;
using nimbtest::HostRun;
using nimbtest::HouseDocument;
using nimbtest::kTestModule;
using nimbtest::runExport;

// A failed export never touches an existing archive and tells the user.
class ExportFailureTest : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(target.parent_path());
    nimbtest::writeFile(target, "the archive of yesterday");
  }
  void expectFailureShown(const HostRun& run, const char* text = "Export failed, the file was not written.") {
    EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
    EXPECT_NE(run.result.out.find(std::string("Box: Nimb ZariRida: ") + text), std::string::npos) << run.result.out;
    EXPECT_EQ(run.result.out.find("Export succeed!"), std::string::npos) << run.result.out;
    EXPECT_EQ(nimbtest::readFile(target), "the archive of yesterday");
    // Nothing else is left beside the target: no work folder, no temporary archive.
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
    EXPECT_EQ(exportEvent(run.statlib)["result"], "fail");
  }
  std::string answers() const { return "ExportOptions all keep 2 export\nFileDialog " + target.string() + "\nOK\n"; }

  HouseDocument house;
  nimbtest::TempDir work;
  fs::path target = work / "out" / "house.ruzev";
};

TEST_F(ExportFailureTest, AUnitThatThrowsFailsTheExportInBothLanguages) {
  // A mesh with fewer normals than vertices cannot be written.
  json broken = house.model;
  broken["objects"].push_back({{"name", "broken"},
                               {"layer", "Roof"},
                               {"mesh",
                                {{"vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
                                 {"normals", {{0, 0, 1}, {0, 0, 1}}},
                                 {"faces", {{0, 1, 2}}}}}});
  house.write(broken);
  expectFailureShown(runExport(house.path(), answers(), work / "run"));
  HostRun chinese = runExport(house.path(), answers(), work / "run-zh", kTestModule, {"--lang", "0x0804"});
  expectFailureShown(chinese, "导出失败，文件未写入。");
  EXPECT_NE(nimbtest::readFile(work / "run" / "logs" / "rhino.log").find("Vertex count don't match normal count!"),
            std::string::npos);
}

// What the innermost block of nestedBlocks holds: a box, a curve, or a box on a layer that is off.
enum class Leaf { kBox, kCurve, kBoxOnALayerThatIsOff };

// A block holding `perLevel` references to another, which holds as many to a third, `levels` deep:
// B<k> places perLevel^k leaves (40 levels of two: 2^39; 11 levels of ten: 10^10). The reference
// "tower" places the outermost, or, `insideTop`, the block "Top" that holds a box beside it.
json nestedBlocks(json model, int levels, int perLevel = 2, Leaf leaf = Leaf::kBox, bool insideTop = false) {
  const json box = {{"box", {{"min", {0, 0, 0}}, {"max", {1, 1, 1}}}}};
  json innermost =
      leaf == Leaf::kCurve ? json{{"name", "leaf"}, {"type", "curve"}} : json{{"name", "leaf"}, {"mesh", box}};
  if (leaf == Leaf::kBoxOnALayerThatIsOff) {
    model["layers"].push_back({{"name", "Switched off"}, {"visible", false}});
    innermost["layer"] = "Switched off";
  }
  model["blocks"].push_back({{"name", "B0"}, {"objects", json::array({innermost})}});
  for (int k = 1; k < levels; ++k) {
    const std::string below = "B" + std::to_string(k - 1), level = std::to_string(k);
    json references = json::array();
    for (int j = 0; j < perLevel; ++j) {
      references.push_back({{"name", "r" + level + "_" + std::to_string(j)},
                            {"type", "instance"},
                            {"block", below},
                            {"translate", {2.0 * k * j, 0, 0}}});
    }
    model["blocks"].push_back({{"name", "B" + level}, {"objects", references}});
  }
  const std::string outermost = "B" + std::to_string(levels - 1);
  if (insideTop) {
    model["blocks"].push_back(
        {{"name", "Top"},
         {"objects", json::array({{{"name", "roof"}, {"mesh", box}},
                                  {{"name", "nest"}, {"type", "instance"}, {"block", outermost}}})}});
  }
  model["objects"].push_back({{"name", "tower"}, {"type", "instance"}, {"block", insideTop ? "Top" : outermost}});
  return model;
}

// A block whose nested blocks placed out need more memory than the machine can give is refused
// before anything is written, naming the block, in the box's language, and the host never hangs
// on it (the time limit only guards the test). A lower bound the user set refuses a block the
// machine could hold, and the box names the setting; one within it, the limit itself included, is
// exported.
TEST_F(ExportFailureTest, ABlockPastTheBoundIsRefusedByName) {
  HostLaunch limited;
  limited.wrapper = {"/usr/bin/timeout", "-s", "KILL", "120"};
  struct Case {
    const char* name;
    int levels;
    int perLevel;
    std::vector<std::string> extra;
    const char* failed;              // null: the export succeeds
    std::vector<std::string> cause;  // in the box, in this order
    Leaf leaf = Leaf::kBox;
    bool insideTop = false;
  };
  // A box beside 40 levels of two over a leaf that sends nothing: Top's two members and B39's
  // 3 x 2^39 - 2 to go through, which used to run without end.
  const std::string walk = "The block \"Top\" cannot be exported: with the blocks nested in it placed out, it has " +
                           std::to_string(3 * (std::uint64_t{1} << 39)) + " objects to go through";
  const std::string walkEnd =
      " (hidden ones and ones without meshes included), more than the 100000000 that can be gone through in about a "
      "minute. Place fewer copies of the blocks nested in it to export it.";
  const std::string tooLarge =
      " cannot be exported: with the blocks nested in it placed out, its meshes would need more than the ";
  const std::string tooLargeEnd =
      " GB this computer can give (half of its memory). Place fewer copies of the blocks nested in it to export it.";
  const Case cases[] = {
      {"FortyLevelsOfTwo",
       40,
       2,
       {},
       "Export failed, the file was not written.",
       {"The block \"B39\"" + tooLarge, tooLargeEnd}},
      {"TenLevelsOfTen",
       11,
       10,
       {},
       "Export failed, the file was not written.",
       {"The block \"B10\"" + tooLarge, tooLargeEnd}},
      {"Chinese",
       40,
       2,
       {"--lang", "0x0804"},
       "导出失败，文件未写入。",
       {"无法导出图块\u201CB39\u201D：展开其中嵌套的图块后，其网格所需的内存将超过本机可提供的 ",
        " GB（物理内存的一半）。请减少其中嵌套图块的副本数量后再导出。"}},
      // 32 boxes.
      {"LimitSetByTheUser",
       6,
       2,
       {"--setting", "Blocks/MaxObjects=31"},
       "Export failed, the file was not written.",
       {"The block \"B5\" cannot be exported: with the blocks nested in it placed out, it holds 32 objects, more "
        "than the 31 that the setting \"Blocks\" / \"MaxObjects\" allows. Raise or clear the setting to export it."}},
      {"AtTheLimit", 6, 2, {"--setting", "Blocks/MaxObjects=32"}, nullptr, {"Box: Nimb ZariRida: Export succeed!"}},
      {"FortyLevelsOfTwoOverACurve",
       40,
       2,
       {},
       "Export failed, the file was not written.",
       {walk, walkEnd},
       Leaf::kCurve,
       true},
      {"FortyLevelsOfTwoOverABoxOnALayerThatIsOff",
       40,
       2,
       {},
       "Export failed, the file was not written.",
       {walk, walkEnd},
       Leaf::kBoxOnALayerThatIsOff,
       true},
      {"FortyLevelsOfTwoOverACurveInChinese",
       40,
       2,
       {"--lang", "0x0804"},
       "导出失败，文件未写入。",
       {"无法导出图块\u201CTop\u201D：展开其中嵌套的图块后，需要遍历 " + std::to_string(3 * (std::uint64_t{1} << 39)) +
        " 个物体（含隐藏的物体和没有网格的物体），超过约一分钟内可遍历的 100000000 个。"
        "请减少其中嵌套图块的副本数量后再导出。"},
       Leaf::kCurve,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nimbtest::writeFile(target, "the archive of yesterday");  // an earlier case may have replaced it
    house.write(nestedBlocks(house.model, c.levels, c.perLevel, c.leaf, c.insideTop));
    const HostRun run = runExport(house.path(), answers(), work / c.name, kTestModule, c.extra, limited);
    std::size_t at = 0;
    for (const std::string& part : c.cause) {
      at = run.result.out.find(part, at);
      ASSERT_NE(at, std::string::npos) << part << "\n" << run.result.out;
    }
    if (c.failed != nullptr) {
      expectFailureShown(run, c.failed);
    } else {
      EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
      EXPECT_EQ(nimbtest::unzipTest(target), 0);
      EXPECT_EQ(run.result.out.find("cannot be exported"), std::string::npos) << run.result.out;
    }
  }
}

TEST_F(ExportFailureTest, AnUnwritableTargetFolder) {
  // Root writes anywhere, except into an immutable folder.
  const bool root = ::geteuid() == 0;
  const std::string folder = target.parent_path().string();
  auto lock = nimbtest::runProcess(root ? std::vector<std::string>{"/usr/bin/chattr", "+i", folder}
                                        : std::vector<std::string>{"/bin/chmod", "0555", folder});
  if (lock.exitCode != 0) GTEST_SKIP() << "cannot make the folder unwritable here";
  HostRun run = runExport(house.path(), answers(), work / "run");
  nimbtest::runProcess(root ? std::vector<std::string>{"/usr/bin/chattr", "-i", folder}
                            : std::vector<std::string>{"/bin/chmod", "0755", folder});
  expectFailureShown(run);
  EXPECT_NE(nimbtest::readFile(work / "run" / "logs" / "rhino.log").find("Cannot create the work folder"),
            std::string::npos);
}

TEST_F(ExportFailureTest, AMissingSevenZipModule) {
  // The plug-in in a folder of its own, with the analytics bridge but without "7z.dll".
  const fs::path plugIns = work / "plugin";
  fs::create_directories(plugIns);
  fs::copy_file(kTestModule, plugIns / "NimbConv.rhp");
  fs::copy_file(fs::path(kTestModule).parent_path() / "statlib.dll", plugIns / "statlib.dll");
  HostRun run = runExport(house.path(), answers(), work / "run", (plugIns / "NimbConv.rhp").string());
  expectFailureShown(run);
  EXPECT_NE(nimbtest::readFile(work / "run" / "logs" / "rhino.log").find("Failed to load the 7-zip library"),
            std::string::npos);
}

// A disk that fills up: the host runs with a limit on the size of any file it writes, and writes past
// it fail as they would on a full disk. The limit falls once among the unit files and once between
// the largest file of the work folder and the archive, so each stage meets the full disk.
struct FullDiskStage {
  const char* name;
  const char* cause;  // in the failure box
};

void PrintTo(const FullDiskStage& stage, std::ostream* out) { *out << stage.name; }

class ExportFullDiskTest : public ExportFailureTest, public testing::WithParamInterface<FullDiskStage> {
 protected:
  // The sizes of the biggest unit file, of the biggest file of the work folder and of the archive,
  // from an export that had room.
  struct Sizes {
    std::uintmax_t unitFile = 0, workFile = 0, archive = 0;
  };
  Sizes measure() {
    const fs::path roomy = work / "roomy.ruzev";
    HostRun run = runExport(house.path(), "ExportOptions all keep 2 export\nFileDialog " + roomy.string() + "\nOK\n",
                            work / "roomy-run");
    EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
    Sizes sizes;
    sizes.archive = fs::file_size(roomy);
    EXPECT_EQ(nimbtest::unzipExtract(roomy, work / "roomy"), 0);
    for (const auto& entry : fs::recursive_directory_iterator(work / "roomy")) {
      if (!entry.is_regular_file()) continue;
      sizes.workFile = std::max(sizes.workFile, entry.file_size());
      if (entry.path().parent_path() != work / "roomy") sizes.unitFile = std::max(sizes.unitFile, entry.file_size());
    }
    fs::remove(roomy);
    return sizes;
  }
};

TEST_P(ExportFullDiskTest, TheExportFailsAndTheOldArchiveStays) {
  const Sizes sizes = measure();
  ASSERT_GT(sizes.archive, sizes.workFile + 1) << "the archive must be the biggest file for this staging";
  const bool units = std::string(GetParam().name) == "WhileWritingTheUnits";
  const std::uintmax_t limit = units ? sizes.unitFile - 1 : sizes.workFile + 1;
  // A file grown past the limit raises SIGXFSZ; ignored, the write fails with an error instead,
  // as one on a full disk does. prlimit keeps the ignored signal when it starts the host.
  HostLaunch launch;
  launch.wrapper = {"/bin/sh", "-c", "trap '' XFSZ; exec prlimit --fsize=" + std::to_string(limit) + " -- \"$@\"",
                    "sh"};
  HostRun run = runExport(house.path(), answers(), work / "run", kTestModule, {}, launch);
  fs::remove_all(work / "roomy");
  expectFailureShown(run);
  EXPECT_NE(run.result.out.find(GetParam().cause), std::string::npos) << run.result.out;
}

const FullDiskStage kFullDiskStages[] = {
    {"WhileWritingTheUnits", "The session files could not be written"},
    {"WhilePackingTheArchive", "The archive could not be written"},
};

INSTANTIATE_TEST_SUITE_P(Stages, ExportFullDiskTest, testing::ValuesIn(kFullDiskStages),
                         [](const auto& info) { return std::string(info.param.name); });

// A disk that fills up under a file system that says so only when the file is closed: the first
// session file of the kind cut short this way fails the export, as a full disk does for the
// other files.
class ExportFullAtCloseTest : public ExportFailureTest, public testing::WithParamInterface<const char*> {};

TEST_P(ExportFullAtCloseTest, TheExportFailsAndTheOldArchiveStays) {
  HostLaunch launch;
  // A sanitizer runtime would otherwise refuse to start behind the preloaded helper.
  const char* asan = std::getenv("ASAN_OPTIONS");
  launch.env = {{"LD_PRELOAD", NIMB_FULL_AT_CLOSE},
                {"NIMB_TEST_FULL_AT_CLOSE", GetParam()},
                {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  HostRun run = runExport(house.path(), answers(), work / "run", kTestModule, {}, launch);
  expectFailureShown(run);
  EXPECT_NE(run.result.out.find("The session files could not be written"), std::string::npos) << run.result.out;
}

INSTANTIATE_TEST_SUITE_P(SessionFiles, ExportFullAtCloseTest, testing::Values("nimbmaterial.xml", "1.nimbMesh"),
                         [](const auto& info) { return std::string(info.param[0] == 'n' ? "Materials" : "Meshes"); });

}  // namespace
