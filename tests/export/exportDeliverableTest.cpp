// Where the deliverables differ on the way to the archive: which objects count as shown, the unit
// scale and the thumbnail. Each case runs in both deliverables and expects what its own form
// prescribes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "exportRun.h"
#include "nimbPluginRecorder.h"
#include "pngImage.h"
#include "rhinoSdk.h"
#include "testSupport.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using nimbtest::exportDocument;
using nimbtest::meshFileTriangles;
using nimbtest::topLevel;

using nimbtest::kRhino7;

// A layer that is on but hidden in the model ("Muted") holds an object, a member of a group and
// the cap of a block's post; a layer that is off holds an object too. Boxes of 12 triangles each.
const json kVisibilityDocument = json::parse(R"({
  "units": "meters",
  "layers": [
    {"name": "Default"},
    {"name": "Shown", "id": "7E0000A0-0000-4000-8000-000000000001"},
    {"name": "Muted", "id": "7E0000A0-0000-4000-8000-000000000002", "modelVisible": false},
    {"name": "Off", "id": "7E0000A0-0000-4000-8000-000000000003", "visible": false}],
  "groups": [{"name": "Pair", "id": "7E0000A0-0000-4000-8000-000000000011"}],
  "blocks": [{"name": "Post", "id": "7E0000A0-0000-4000-8000-000000000021", "objects": [
    {"name": "post body", "type": "brep", "layer": "Shown", "meshes": [{"box": {"min": [0, 0, 0], "max": [0.2, 0.2, 2]}}]},
    {"name": "post cap", "type": "brep", "layer": "Muted", "meshes": [{"box": {"min": [0, 0, 2], "max": [0.2, 0.2, 2.2]}}]}]}],
  "objects": [
    {"name": "kept", "id": "7E0000A0-0000-4000-8000-000000000031", "type": "brep", "layer": "Shown",
     "meshes": [{"box": {"min": [0, 0, 0], "max": [1, 1, 1]}}]},
    {"name": "muted", "id": "7E0000A0-0000-4000-8000-000000000032", "type": "brep", "layer": "Muted",
     "meshes": [{"box": {"min": [2, 0, 0], "max": [3, 1, 1]}}]},
    {"name": "switched off", "id": "7E0000A0-0000-4000-8000-000000000033", "type": "brep", "layer": "Off",
     "meshes": [{"box": {"min": [4, 0, 0], "max": [5, 1, 1]}}]},
    {"name": "pair shown", "id": "7E0000A0-0000-4000-8000-000000000034", "type": "brep", "layer": "Shown",
     "groups": ["Pair"], "meshes": [{"box": {"min": [0, 2, 0], "max": [1, 3, 1]}}]},
    {"name": "pair muted", "id": "7E0000A0-0000-4000-8000-000000000035", "type": "brep", "layer": "Muted",
     "groups": ["Pair"], "meshes": [{"box": {"min": [2, 2, 0], "max": [3, 3, 1]}}]},
    {"name": "post", "id": "7E0000A0-0000-4000-8000-000000000036", "type": "instance", "block": "Post",
     "layer": "Shown", "translate": [0, 5, 0]}],
  "layerPanel": {"selected": ["Shown", "Muted", "Off"]},
  "view": {"location": [-6, -8, 6], "target": [1.5, 2.5, 0.5], "lensAngle": 30, "width": 640, "height": 480}
})");

// The ids of the document's named layers, groups and objects by name.
std::map<std::string, std::string> idsByName(const json& document) {
  std::map<std::string, std::string> ids;
  for (const char* table : {"layers", "groups", "objects"}) {
    for (const json& entry : document[table]) {
      if (entry.contains("id")) ids[entry["name"]] = entry["id"];
    }
  }
  return ids;
}

struct VisibilityCase {
  const char* name;
  const char* answer;  // the ExportOptions line
  struct Archive {
    std::map<std::string, int> units;  // unit title -> triangles in its folder; "" for the root session
    std::vector<std::string> groups;   // layer nodes listed as groups (besides the root)
  } r8, r7;
};

void PrintTo(const VisibilityCase& c, std::ostream* out) { *out << c.name; }

// Rhino 8 leaves out what lies on the hidden layer (as a unit, a group member or a part of a
// block); Rhino 7 only asks the layer's own switch. Export-all never meets the object on the
// hidden layer itself: Rhino's object list counts it as hidden.
const VisibilityCase kVisibilityCases[] = {
    {"AllKeep2",
     "ExportOptions all keep 2 export",
     {{{"kept", 12}, {"Pair", 12}, {"post", 12}}, {"Shown"}},
     {{{"kept", 12}, {"Pair", 24}, {"post", 24}}, {"Shown"}}},
    // The block's parts lie on the selected layers too; they go only with the reference.
    {"LayersKeep2",
     "ExportOptions layers keep 2 export",
     {{{"kept", 12}, {"Pair", 12}, {"post", 12}}, {"Shown"}},
     {{{"kept", 12}, {"muted", 12}, {"Pair", 24}, {"post", 24}}, {"Shown", "Muted"}}},
    {"AllFlat", "ExportOptions all flat export", {{{"", 36}}, {}}, {{{"", 60}}, {}}},
    {"LayersFlat", "ExportOptions layers flat export", {{{"", 36}}, {}}, {{{"", 72}}, {}}},
};

class ExportModelVisibilityTest : public testing::TestWithParam<VisibilityCase> {};

TEST_P(ExportModelVisibilityTest, HiddenLayerContentAsTheDeliverablePrescribes) {
  const VisibilityCase& c = GetParam();
  const VisibilityCase::Archive& want = kRhino7 ? c.r7 : c.r8;
  nimbtest::TempDir work;
  ASSERT_TRUE(exportDocument(kVisibilityDocument, c.answer, work));
  const fs::path x = work / "x";
  const auto ids = idsByName(kVisibilityDocument);

  std::set<std::string> members = {"icon.png"};
  if (want.units.count("") != 0) {
    members.insert({"info.json", "1.nimbMesh", "nimbmaterial.xml"});
  } else {
    members.insert("groupInfo.json");
    for (const auto& [title, triangles] : want.units) members.insert(ids.at(title) + "/");
  }
  EXPECT_EQ(topLevel(nimbtest::readTree(x)), members);
  for (const auto& [title, triangles] : want.units) {
    EXPECT_EQ(meshFileTriangles((title.empty() ? x : x / ids.at(title)) / "1.nimbMesh"), triangles) << title;
  }
  if (want.units.count("") != 0) return;

  const json index = json::parse(nimbtest::readFile(x / "groupInfo.json"));
  std::set<std::string> models, groups;
  for (const json& m : index["models"]) models.insert(m["title"].get<std::string>());
  for (std::size_t i = 1; i < index["groups"].size(); ++i)
    groups.insert(index["groups"][i]["title"].get<std::string>());
  std::set<std::string> wantModels;
  for (const auto& [title, triangles] : want.units) wantModels.insert(title);
  EXPECT_EQ(models, wantModels);
  EXPECT_EQ(groups, std::set<std::string>(want.groups.begin(), want.groups.end()));
}

INSTANTIATE_TEST_SUITE_P(BothDeliverables, ExportModelVisibilityTest, testing::ValuesIn(kVisibilityCases),
                         [](const testing::TestParamInfo<VisibilityCase>& info) {
                           return std::string(info.param.name);
                         });

// A block reference in documents of several units: the box of 100 x 200 x 50 units of the block
// "Crate", its reference moved by (1000, 2000, 300). The archive is in the renderer's centimetres.
struct UnitScaleCase {
  const char* name;
  json units;
  double cm8, cm7;  // centimetres per model unit
};

void PrintTo(const UnitScaleCase& c, std::ostream* out) { *out << c.name; }

const UnitScaleCase kUnitScaleCases[] = {
    {"Millimetres", "millimeters", 0.1, 0.1},
    {"Metres", "meters", 100.0, 100.0},
    {"Inches", "inches", 2.54, 2.54},
    // No unit system: the renderer's own unit, as live sync takes it.
    {"NoUnits", "none", 100.0, 100.0},
};

class ExportUnitScaleTest : public testing::TestWithParam<UnitScaleCase> {};

TEST_P(ExportUnitScaleTest, InstanceTranslationAndMeshesInCentimetres) {
  const UnitScaleCase& c = GetParam();
  const double s = kRhino7 ? c.cm7 : c.cm8;
  json document = json::parse(R"({
    "layers": [{"name": "Stock"}],
    "blocks": [{"name": "Crate", "objects": [
      {"name": "crate box", "type": "brep", "layer": "Stock", "meshes": [{"box": {"min": [0, 0, 0], "max": [100, 200, 50]}}]}]}],
    "objects": [{"name": "crate", "id": "7E0000B0-0000-4000-8000-000000000001", "type": "instance", "block": "Crate",
                 "layer": "Stock", "translate": [1000, 2000, 300]}],
    "view": {"location": [-2000, -3000, 2000], "target": [1050, 2100, 325], "width": 640, "height": 480}
  })");
  document["units"] = c.units;
  auto near = [](double expected) { return 1e-5 * std::max(1.0, std::fabs(expected)); };
  auto bounds = [](const fs::path& meshFile) {
    ON_BoundingBox box;
    auto nodes = nimbrecorder::readMeshFile(meshFile.string());
    if (!nodes) return box;
    for (const auto& node : *nodes) {
      for (const auto& mesh : node.meshes) {
        for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
          box.Set(ON_3dPoint(mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]), box.IsValid());
        }
      }
    }
    return box;
  };

  // One unit per reference: the index carries the reference's translation to the block's pivot
  // (centre x, centre y, bottom z of the box), the unit's mesh the box around that pivot.
  {
    nimbtest::TempDir work;
    ASSERT_TRUE(exportDocument(document, "ExportOptions all keep 2 export", work));
    const json index = json::parse(nimbtest::readFile(work / "x" / "groupInfo.json"));
    ASSERT_EQ(index["models"].size(), 1u);
    const json& t = index["models"][0]["transform"];
    EXPECT_EQ(index["models"][0]["title"], "crate");
    // A number that is not finite is written as null.
    auto number = [](const json& j) { return j.is_number() ? j.get<double>() : std::nan(""); };
    EXPECT_NEAR(number(t["translation"]["x"]), 2100 * s, near(2100 * s)) << t;
    EXPECT_NEAR(number(t["translation"]["y"]), 1050 * s, near(1050 * s)) << t;
    EXPECT_NEAR(number(t["translation"]["z"]), 300 * s, near(300 * s)) << t;
    EXPECT_EQ(t["scale3D"], json::parse(R"({"x":1.0,"y":1.0,"z":1.0})")) << t;
    const ON_BoundingBox box = bounds(work / "x" / "7E0000B0-0000-4000-8000-000000000001" / "1.nimbMesh");
    ASSERT_TRUE(box.IsValid());
    const ON_3dVector size = box.Diagonal();
    EXPECT_NEAR(size.x, 100 * s, near(100 * s));
    EXPECT_NEAR(size.y, 200 * s, near(200 * s));
    EXPECT_NEAR(size.z, 50 * s, near(50 * s));
  }
  // One session for everything: the meshes in world positions.
  {
    nimbtest::TempDir work;
    ASSERT_TRUE(exportDocument(document, "ExportOptions all flat export", work));
    const ON_BoundingBox box = bounds(work / "x" / "1.nimbMesh");
    ASSERT_TRUE(box.IsValid());
    const ON_3dPoint low(1000, 2000, 300), high(1100, 2200, 350);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(box.Min()[i], low[i] * s, near(low[i] * s)) << i;
      EXPECT_NEAR(box.Max()[i], high[i] * s, near(high[i] * s)) << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothDeliverables, ExportUnitScaleTest, testing::ValuesIn(kUnitScaleCases),
                         [](const testing::TestParamInfo<UnitScaleCase>& info) {
                           return std::string(info.param.name);
                         });

// The thumbnail shows the active view at 256 x 256, whatever the view's size and aspect.
struct ThumbnailCase {
  const char* name;
  int width, height;  // the active view's client size
  bool facing;        // whether the view looks at the model
};

void PrintTo(const ThumbnailCase& c, std::ostream* out) { *out << c.name; }

const ThumbnailCase kThumbnailCases[] = {
    {"WideView", 800, 400, true},   {"TallView", 300, 600, true},        {"SmallView", 120, 90, true},
    {"SquareView", 256, 256, true}, {"ViewTurnedAway", 800, 400, false},
};

class ExportThumbnailTest : public testing::TestWithParam<ThumbnailCase> {};

TEST_P(ExportThumbnailTest, A256By256PictureOfTheActiveView) {
  const ThumbnailCase& c = GetParam();
  json document = json::parse(R"({
    "units": "meters",
    "objects": [{"name": "cube", "type": "brep", "meshes": [{"box": {"min": [0, 0, 0], "max": [2, 2, 2]}}]}]
  })");
  document["view"] = {{"location", {-6, -8, 6}},
                      {"target", c.facing ? json{1, 1, 1} : json{-12, -16, 6}},
                      {"lensAngle", 20},
                      {"width", c.width},
                      {"height", c.height}};
  nimbtest::TempDir work;
  ASSERT_TRUE(exportDocument(document, "ExportOptions all flat export", work));
  nimbtest::RgbImage icon;
  ASSERT_TRUE(nimbtest::readPng(work / "x" / "icon.png", icon));
  EXPECT_EQ(icon.width, 256);
  EXPECT_EQ(icon.height, 256);
  // The corner shows the background; the cube stands in the middle of the view.
  const auto background = icon.at(0, 0);
  int model = 0;
  for (int y = 0; y < icon.height; ++y) {
    for (int x = 0; x < icon.width; ++x) model += icon.at(x, y) != background ? 1 : 0;
  }
  if (c.facing) {
    EXPECT_GT(model, 256 * 256 / 50);
    EXPECT_LT(model, 256 * 256 / 2);
  } else {
    EXPECT_EQ(model, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(BothDeliverables, ExportThumbnailTest, testing::ValuesIn(kThumbnailCases),
                         [](const testing::TestParamInfo<ThumbnailCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
