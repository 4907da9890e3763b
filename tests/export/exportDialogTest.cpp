// The export's options and file dialogs as a user answers them in the host, when the answer is
// not an export.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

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

}  // namespace
