// The export's options and file dialogs as a user answers them in the host, when the answer is
// not an export, and when it names a document and a target outside ASCII.
#include <gtest/gtest.h>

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
using nimbtest::HostRun;
using nimbtest::HouseDocument;
using nimbtest::runExport;

// The dialog's refusals and cancels: a box says why (or nothing when the user cancelled), nothing
// is exported and the command still ends normally.
struct Refusal {
  const char* name;
  const char* answers;
  json panel;                         // the document's layer panel
  std::vector<std::string> selected;  // the objects selected in the document
  const char* box;                    // the box's text (up to its first line end), or none
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

const Refusal kRefusals[] = {
    {"LayerPanelHidden",
     "ExportOptions layers keep 2 export",
     {{"shown", false}, {"selected", {"Roof"}}},
     {},
     "Layer manager window not visible or no layer has been selected!"},
    {"NoLayerSelected",
     "ExportOptions layers keep 2 export",
     json::object(),
     {},
     "Layer manager window not visible or no layer has been selected!"},
    {"HiddenLayerSelected",
     "ExportOptions layers keep 2 export",
     {{"selected", {"Site"}}},
     {},
     "Export failed\xEF\xBC\x9A"
     "ensure at least one object is visible then retry."},
    {"NoObjectSelected",
     "ExportOptions objects keep 2 export",
     json::object(),
     {},
     "No objects has been selected. Please select objects and retry."},
    {"OnlyACurveSelected",
     "ExportOptions objects keep 2 export",
     json::object(),
     {"property line"},
     "Export failed\xEF\xBC\x9A"
     "ensure at least one object is visible then retry."},
    {"FileDialogCancelled", "ExportOptions all keep 2 export\nFileDialog cancel", json::object(), {}, nullptr},
    {"OptionsDialogClosed", "ExportOptions cancel", json::object(), {}, nullptr},
};

class ExportRefusalTest : public testing::TestWithParam<Refusal> {};

TEST_P(ExportRefusalTest, NothingIsExported) {
  const Refusal& refusal = GetParam();
  HouseDocument house;
  json document = house.model;
  document["layerPanel"] = refusal.panel;
  for (auto& o : document["objects"]) {
    const std::string name = o.value("name", std::string());
    o["selected"] = std::find(refusal.selected.begin(), refusal.selected.end(), name) != refusal.selected.end();
  }
  house.write(document);
  nimbtest::TempDir work;
  // A file answer left over would be used if the file dialog opened.
  HostRun run = runExport(
      house.path(), std::string(refusal.answers) + "\nFileDialog " + (work / "x.ruzev").string() + "\n", work / "run");
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
  EXPECT_FALSE(fs::exists(work / "x.ruzev"));
  const auto boxes = run.result.out.find("Box: ");
  if (refusal.box == nullptr) {
    EXPECT_EQ(boxes, std::string::npos) << run.result.out;
  } else {
    EXPECT_NE(run.result.out.find(std::string("Box: Nimb ZariRida: ") + refusal.box), std::string::npos)
        << run.result.out;
  }
  EXPECT_TRUE(exportEvent(run.statlib).empty());
}

INSTANTIATE_TEST_SUITE_P(Dialog, ExportRefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

// A document and a target folder and file named in Chinese, in a process whose locale is "C": the
// archive is written where the user chose, whether it holds one session or a folder per unit.
class ExportNamedInChineseTest : public testing::TestWithParam<const char*> {};

TEST_P(ExportNamedInChineseTest, TheArchiveIsWrittenWhereTheUserChose) {
  nimbtest::TempDir work;
  const json document = json::parse(R"({
    "units": "meters",
    "objects": [
      {"name": "箱子", "id": "7E0000E0-0000-4000-8000-000000000001", "mesh": {"box": {"min": [0, 0, 0], "max": [1, 1, 1]}}},
      {"name": "台阶", "id": "7E0000E0-0000-4000-8000-000000000002", "mesh": {"box": {"min": [2, 0, 0], "max": [3, 1, 1]}}}],
    "view": {"location": [-5, -5, 5], "target": [1, 0, 0], "width": 640, "height": 480}
  })");
  const fs::path documentFile = work / "平面图.json", target = work / "输出 模型" / "方案.ruzev";
  nimbtest::writeFile(documentFile, document.dump());
  fs::create_directories(target.parent_path());
  nimbtest::HostLaunch launch;
  launch.env = {{"LC_ALL", std::string("C")}, {"LANG", std::string("C")}};
  HostRun run = runExport(documentFile, std::string(GetParam()) + "\nFileDialog " + target.string() + "\nOK\n",
                          work / "run", nimbtest::kTestModule, {}, launch);
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
  EXPECT_NE(run.result.out.find("Box: Nimb ZariRida: Export succeed!"), std::string::npos) << run.result.out;
  // Only the archive beside the target: no work folder, no temporary archive.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
  ASSERT_EQ(nimbtest::unzipExtract(target, work / "x"), 0);
  const auto top = nimbtest::topLevel(nimbtest::readTree(work / "x"));
  EXPECT_EQ(top.count("icon.png"), 1u);
  if (top.count("groupInfo.json") != 0) {
    EXPECT_EQ(top.count("7E0000E0-0000-4000-8000-000000000001/"), 1u);
    EXPECT_EQ(top.count("7E0000E0-0000-4000-8000-000000000002/"), 1u);
  } else {
    EXPECT_EQ(nimbtest::meshFileTriangles(work / "x" / "1.nimbMesh"), 24);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, ExportNamedInChineseTest,
                         testing::Values("ExportOptions all flat export", "ExportOptions all keep 2 export"),
                         [](const auto& info) { return std::string(info.index == 0 ? "OneSession" : "UnitFolders"); });

}  // namespace
