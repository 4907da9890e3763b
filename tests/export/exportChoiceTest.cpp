// The export as a user runs it: nimb-rhino opens the example house, the answer script picks the
// mode and layer depth in the options dialog and the target in the file dialog, and the archive
// is then read with independent tools (unzip, 7z), its index and identifier files as JSON, its
// thumbnail as a PNG and its mesh files with the renderer library's reader: every session holds its
// units with the document's triangles and the pictures their materials use, the index lists the
// layer nodes and units in the document's order. Also the same document exported twice.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "archiveCheck.h"
#include "documentTriangles.h"
#include "exportRun.h"
#include "pngImage.h"
#include "rhinoDocFile.h"
#include "rhinoSdk.h"
#include "testSupport.h"
#include "textConvert.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

using nimbtest::exportEvent;
using nimbtest::HostRun;
using nimbtest::HouseDocument;
using nimbtest::runExport;
using nimbtest::topLevel;

struct Choice {
  const char* name;
  const char* answer;                          // the ExportOptions line
  bool rootSession;                            // everything in one session in the archive root
  std::vector<std::string> folders;            // object, group or merged layer names with a folder
  std::vector<std::string> groups;             // layer nodes listed as groups (besides the root), in order
  std::vector<std::string> models;             // titles of the model entries, in order
  std::map<std::string, std::string> parents;  // model or group title -> parent title
};

void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.name; }

// The units of each mode, by name (a group by its own).
const std::vector<std::string> kAllUnits = {"floor",       "south wall", "north wall",    "west wall",
                                            "east wall",   "roof",       "front windows", "back windows",
                                            "side window", "Porch",      "lamp",          "table"};
const std::vector<std::string> kSelectedUnits = {"floor", "Porch", "front windows", "lamp"};
const std::vector<std::string> kLayerUnits = {"floor", "lamp", "table", "roof"};

// The pictures the materials of a unit use (the others use none): brick on the walls, oak on the
// floor and on the furniture layer.
const std::map<std::string, std::string> kUnitPictures = {{"south wall", "brick.png"}, {"north wall", "brick.png"},
                                                           {"west wall", "brick.png"},  {"east wall", "brick.png"},
                                                           {"floor", "wood.png"},       {"table", "wood.png"}};

// Units are added in the document's order (floor, walls, roof, windows, then the furniture), groups
// after the objects; a layer node is made when its first unit comes, after its parent. The index
// lists a node, then its sub-nodes, and each node's units after those of its sub-nodes.
const Choice kChoices[] = {
    // The whole document.
    {"AllFlat", "ExportOptions all flat export", true, {}, {}, {}, {}},
    {"AllDepth1",
     "ExportOptions all keep 1 export",
     false,
     {"Interior", "Walls", "Roof", "Windows"},
     {},
     {"Interior", "Walls", "Roof", "Windows"},
     {{"Interior", "Default Group"}, {"Roof", "Default Group"}}},
    {"AllDepth2",
     "ExportOptions all keep 2 export",
     false,
     kAllUnits,
     {"Interior", "Walls", "Roof", "Windows"},
     {"floor", "lamp", "table", "south wall", "north wall", "west wall", "east wall", "Porch", "roof", "front windows",
      "back windows", "side window"},
     {{"lamp", "Interior"},
      {"floor", "Interior"},
      {"Porch", "Walls"},
      {"side window", "Windows"},
      {"Interior", "Default Group"}}},
    {"AllDepth3",
     "ExportOptions all keep 3 export",
     false,
     kAllUnits,
     {"Interior", "Furniture", "Walls", "Roof", "Windows"},
     {"lamp", "table", "floor", "south wall", "north wall", "west wall", "east wall", "Porch", "roof", "front windows",
      "back windows", "side window"},
     {{"lamp", "Furniture"}, {"table", "Furniture"}, {"floor", "Interior"}, {"Furniture", "Interior"}}},
    // The selected objects: floor, the porch step (whose group goes as a whole), the front
    // windows and the lamp.
    {"ObjectsFlat", "ExportOptions objects flat export", true, {}, {}, {}, {}},
    {"ObjectsDepth1",
     "ExportOptions objects keep 1 export",
     false,
     {"Interior", "Walls", "Windows"},
     {},
     {"Interior", "Windows", "Walls"},
     {}},
    {"ObjectsDepth2",
     "ExportOptions objects keep 2 export",
     false,
     kSelectedUnits,
     {"Interior", "Windows", "Walls"},
     {"floor", "lamp", "front windows", "Porch"},
     {{"lamp", "Interior"}, {"Porch", "Walls"}}},
    {"ObjectsDepth3",
     "ExportOptions objects keep 3 export",
     false,
     kSelectedUnits,
     {"Interior", "Furniture", "Windows", "Walls"},
     {"lamp", "floor", "front windows", "Porch"},
     {{"lamp", "Furniture"}, {"Furniture", "Interior"}}},
    // The layers selected in the panel: Interior (with Furniture below it) and Roof.
    {"LayersFlat", "ExportOptions layers flat export", true, {}, {}, {}, {}},
    {"LayersDepth1", "ExportOptions layers keep 1 export", false, {"Interior", "Roof"}, {}, {"Interior", "Roof"}, {}},
    {"LayersDepth2",
     "ExportOptions layers keep 2 export",
     false,
     kLayerUnits,
     {"Interior", "Roof"},
     {"floor", "lamp", "table", "roof"},
     {{"table", "Interior"}, {"roof", "Roof"}}},
    {"LayersDepth3",
     "ExportOptions layers keep 3 export",
     false,
     kLayerUnits,
     {"Interior", "Furniture", "Roof"},
     {"lamp", "table", "floor", "roof"},
     {{"table", "Furniture"}, {"Furniture", "Interior"}}},
};

// The units a choice exports.
const std::vector<std::string>& chosenUnits(const Choice& choice) {
  const std::string name = choice.name;
  return name.rfind("All", 0) == 0 ? kAllUnits : name.rfind("Objects", 0) == 0 ? kSelectedUnits : kLayerUnits;
}

class ExportChoiceTest : public testing::TestWithParam<Choice> {
 protected:
  static void SetUpTestSuite() {
    house = new HouseDocument();
    doc = new CRhinoDoc();
    std::string error;
    ASSERT_TRUE(rhinodocfile::load(house->path().string(), *doc, error)) << error;
  }
  static void TearDownTestSuite() {
    delete doc;
    delete house;
  }
  const CRhinoObject* object(const std::string& name) const {
    return doc->LookupObject(ON_UuidFromString(house->folderOf(name).c_str()));
  }
  // The render triangles of a unit as the document holds them: an object's, a reference's visible
  // block parts', a group's visible members'.
  int documentTriangles(const std::string& unit) const {
    if (unit == "Porch") return nimbtest::documentTriangles(object("porch step"));
    return nimbtest::documentTriangles(object(unit));
  }
  // The top-level layer a unit lies under (a group under its first member's).
  std::string topLayer(const std::string& unit) const {
    const CRhinoLayer* layer = &object(unit == "Porch" ? "porch step" : unit)->ObjectLayer();
    while (layer->ParentLayer(false) != nullptr) layer = layer->ParentLayer(false);
    return wideToUtf8(layer->Name().Array());
  }
  static inline HouseDocument* house = nullptr;
  static inline CRhinoDoc* doc = nullptr;
};

TEST_P(ExportChoiceTest, ArchiveHoldsWhatTheChoicePrescribes) {
  const Choice& choice = GetParam();
  nimbtest::TempDir work;
  const fs::path target = work / "out" / "house.ruzev";
  fs::create_directories(target.parent_path());
  HostRun run =
      runExport(house->path(), std::string(choice.answer) + "\nFileDialog " + target.string() + "\nOK\n", work / "run");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  EXPECT_NE(run.result.out.find("Box: Nimb ZariRida: Export succeed!"), std::string::npos) << run.result.out;
  ASSERT_TRUE(fs::exists(target)) << run.result.out;
  // Only the archive is left beside the target: the work folder is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);

  EXPECT_EQ(nimbtest::unzipTest(target), 0);
  if (nimbtest::haveSevenZip()) {
    EXPECT_EQ(nimbtest::sevenZipTest(target), 0);
  }
  const fs::path extracted = work / "extracted";
  ASSERT_EQ(nimbtest::unzipExtract(target, extracted), 0);
  const auto tree = nimbtest::readTree(extracted);

  // The sessions and the units each holds: the root's, a merged layer node's, or a unit's own.
  std::map<fs::path, std::vector<std::string>> sessions;
  if (choice.rootSession) {
    sessions[extracted] = chosenUnits(choice);
  } else {
    for (const auto& name : choice.folders) {
      std::vector<std::string>& units = sessions[extracted / house->folderOf(name)];
      if (!choice.groups.empty()) {
        units = {name};
        continue;
      }
      for (const std::string& unit : chosenUnits(choice)) {
        if (topLayer(unit) == name) units.push_back(unit);
      }
    }
  }
  auto picturesOf = [](const std::vector<std::string>& units) {
    std::set<std::string> pictures;
    for (const std::string& unit : units) {
      if (auto p = kUnitPictures.find(unit); p != kUnitPictures.end()) pictures.insert(p->second);
    }
    return pictures;
  };
  std::set<std::string> expected = {"icon.png"};
  if (choice.rootSession) {
    expected.insert({"info.json", "1.nimbMesh", "nimbmaterial.xml"});
    if (!picturesOf(chosenUnits(choice)).empty()) expected.insert("textures/");
  } else {
    expected.insert("groupInfo.json");
    for (const auto& name : choice.folders) expected.insert(house->folderOf(name) + "/");
  }
  EXPECT_EQ(topLevel(tree), expected);

  static const std::regex info(R"(^\{"productId": "[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"\}$)");
  for (const auto& [session, units] : sessions) {
    EXPECT_TRUE(std::regex_match(nimbtest::readFile(session / "info.json"), info)) << session;
    EXPECT_NE(nimbtest::readFile(session / "nimbmaterial.xml").find("<NimbMaterials"), std::string::npos);
    // Each unit once, with the triangles the document shows of it.
    const auto records = nimbrecorder::readMeshFile((session / "1.nimbMesh").string());
    ASSERT_TRUE(records.has_value()) << session;
    std::map<std::string, int> held, wanted;
    for (const auto& record : *records) {
      int triangles = 0;
      for (const auto& mesh : record.meshes) triangles += mesh.indexCount / 3;
      EXPECT_EQ(held.count(record.name), 0u) << record.name;
      held[record.name] = triangles;
    }
    for (const std::string& unit : units) wanted[house->folderOf(unit)] = documentTriangles(unit);
    EXPECT_EQ(held, wanted) << session;
    // The pictures the units' materials use, copied under their own names.
    std::set<std::string> pictures;
    if (fs::exists(session / "textures")) {
      for (const auto& t : fs::directory_iterator(session / "textures")) {
        EXPECT_TRUE(t.is_regular_file()) << t.path();
        pictures.insert(t.path().filename().string());
      }
    }
    EXPECT_EQ(pictures, picturesOf(units)) << session;
  }
  nimbtest::RgbImage icon;
  EXPECT_TRUE(nimbtest::readPng(extracted / "icon.png", icon));
  EXPECT_EQ(std::make_pair(icon.width, icon.height), std::make_pair(256, 256));

  if (choice.rootSession) {
    EXPECT_FALSE(fs::exists(extracted / "groupInfo.json"));
    return;
  }
  const std::string indexText = nimbtest::readFile(extracted / "groupInfo.json");
  EXPECT_EQ(indexText.find('\n'), std::string::npos);
  json index = json::parse(indexText);
  EXPECT_EQ(index["resourceDependsType"], 3);
  ASSERT_GE(index["groups"].size(), 1u);
  EXPECT_EQ(index["groups"][0]["title"], "Default Group");
  EXPECT_EQ(index["groups"][0]["parent"], "");
  std::map<std::string, std::string> titleOfId = {{index["groups"][0]["id"], "Default Group"}};
  std::vector<std::string> groupTitles, modelTitles;
  for (std::size_t i = 1; i < index["groups"].size(); ++i) {
    const json& g = index["groups"][i];
    groupTitles.push_back(g["title"]);
    EXPECT_EQ(g["id"], house->folderOf(g["title"])) << g;
    titleOfId[g["id"]] = g["title"];
  }
  for (const json& m : index["models"]) {
    modelTitles.push_back(m["title"]);
    EXPECT_EQ(m["id"], house->folderOf(m["title"])) << m;
  }
  for (const json& entry : index["groups"]) {
    if (auto p = choice.parents.find(entry["title"]); p != choice.parents.end()) {
      EXPECT_EQ(titleOfId[entry["parent"]], p->second) << entry;
    }
  }
  for (const json& m : index["models"]) {
    if (auto p = choice.parents.find(m["title"]); p != choice.parents.end()) {
      EXPECT_EQ(titleOfId[m["parent"]], p->second) << m;
    }
    EXPECT_EQ(m["transform"].size(), 3u);
    const std::string title = m["title"];
    const json& t = m["transform"];
    const bool instance = title.find("window") != std::string::npos;
    EXPECT_EQ(m["autoAlignToWorld"], !instance) << m;
    if (instance) {
      const json& q = t["rotation"];
      double norm = std::sqrt(std::pow(q["w"].get<double>(), 2) + std::pow(q["x"].get<double>(), 2) +
                              std::pow(q["y"].get<double>(), 2) + std::pow(q["z"].get<double>(), 2));
      EXPECT_NEAR(norm, 1.0, 1e-5) << m;
      EXPECT_EQ(t["scale3D"], json::parse(R"({"x":1.0,"y":1.0,"z":1.0})")) << m;
      if (title == "side window") {  // turned by 90 degrees about Z
        EXPECT_NEAR(q["w"].get<double>(), std::sqrt(0.5), 1e-6) << m;
        EXPECT_NEAR(q["z"].get<double>(), -std::sqrt(0.5), 1e-6) << m;
      }
    } else {
      // The box rule: (minimum y, centre x, centre z) of the unit's box, in model units.
      EXPECT_EQ(t["rotation"], json::parse(R"({"w":-1.0,"x":0.0,"y":0.0,"z":0.0})")) << m;
      const CRhinoObject* o = object(title == "Porch" ? "porch step" : title == "Interior" ? "floor" : title);
      if (o != nullptr && title != "Interior" && title != "Walls" && title != "Windows") {
        const ON_BoundingBox box = o->BoundingBox();
        EXPECT_EQ(t["translation"]["x"].get<double>(), static_cast<double>(static_cast<float>(box.Min().y))) << m;
        EXPECT_EQ(t["translation"]["y"].get<double>(), static_cast<double>(static_cast<float>(box.Center().x))) << m;
        EXPECT_EQ(t["translation"]["z"].get<double>(), static_cast<double>(static_cast<float>(box.Center().z))) << m;
      }
    }
  }
  // In the document's order, not sorted.
  EXPECT_EQ(groupTitles, choice.groups);
  EXPECT_EQ(modelTitles, choice.models);

  auto event = exportEvent(run.statlib);
  EXPECT_EQ(event["if_select"], std::string(choice.name).rfind("All", 0) == 0 ? "false" : "true");
  EXPECT_EQ(event["result"], "success");
}

INSTANTIATE_TEST_SUITE_P(FourDepthsThreeModes, ExportChoiceTest, testing::ValuesIn(kChoices),
                         [](const testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

TEST(ExportTwice, SameMembersAndContentsButTheFreshIds) {
  HouseDocument house;
  nimbtest::TempDir work;
  std::map<std::string, std::string> trees[2];
  for (int i = 0; i < 2; ++i) {
    const fs::path target = work / fmt::format("out{}", i) / "house.ruzev";
    fs::create_directories(target.parent_path());
    HostRun run = runExport(house.path(), "ExportOptions all keep 3 export\nFileDialog " + target.string() + "\nOK\n",
                            work / fmt::format("run{}", i));
    ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
    ASSERT_EQ(nimbtest::unzipExtract(target, work / fmt::format("x{}", i)), 0);
    trees[i] = nimbtest::readTree(work / fmt::format("x{}", i));
  }
  ASSERT_EQ(trees[0].size(), trees[1].size());
  json index[2];
  for (int i = 0; i < 2; ++i) index[i] = json::parse(trees[i].at("groupInfo.json"));
  const std::string root0 = index[0]["groups"][0]["id"], root1 = index[1]["groups"][0]["id"];
  for (const auto& [name, content] : trees[0]) {
    ASSERT_EQ(trees[1].count(name), 1u) << name;
    if (name.ends_with("info.json")) continue;  // a fresh product id with every save
    if (name == "groupInfo.json") {
      // The root group's id is made anew; everything else is the same, in the same order.
      std::string other = trees[1].at(name);
      for (std::size_t at = 0; (at = other.find(root1, at)) != std::string::npos; at += root0.size()) {
        other.replace(at, root1.size(), root0);
      }
      EXPECT_EQ(content, other);
      continue;
    }
    EXPECT_EQ(content, trees[1].at(name)) << name;
  }
}

// One block placed three ways in one merged session: moved, turned and stretched along an axis.
// The first is written in full and the two others, which differ from it by a transform the
// exporter takes for rigid, as duplicates of it. The session file holds all three; read back,
// each sits where the document has it.
TEST(ExportMergedSession, EveryReferenceIsInTheSessionFileInItsPlace) {
  const json document = json::parse(R"({
    "units": "meters",
    "layers": [{"name": "Stock"}],
    "blocks": [{"name": "Crate", "objects": [
      {"name": "crate box", "type": "brep", "layer": "Stock", "meshes": [{"box": {"min": [0, 0, 0], "max": [1, 2, 1]}}]}]}],
    "objects": [
      {"name": "moved", "id": "7E0000C0-0000-4000-8000-000000000001", "type": "instance", "block": "Crate",
       "layer": "Stock", "translate": [10, 0, 0]},
      {"name": "turned", "type": "instance", "block": "Crate", "layer": "Stock", "rotateZ": 90, "translate": [20, 0, 0]},
      {"name": "stretched", "type": "instance", "block": "Crate", "layer": "Stock", "scale": [3, 1, 1],
       "translate": [30, 0, 0]}],
    "view": {"location": [-20, -30, 20], "target": [20, 1, 0], "width": 640, "height": 480}
  })");
  nimbtest::TempDir work;
  ASSERT_TRUE(exportDocument(document, "ExportOptions all flat export", work));
  const auto records = nimbrecorder::readMeshFile((work / "x" / "1.nimbMesh").string());
  ASSERT_TRUE(records.has_value());
  int triangles = 0;
  std::vector<std::string> sources;
  std::vector<std::pair<double, double>> spans;  // each placement's extent along x, in metres
  for (const auto& record : *records) {
    sources.push_back(record.source);
    double low = 1e30, high = -1e30;
    for (nimbrecorder::MeshRecord mesh : record.meshes) {
      triangles += mesh.indexCount / 3;
      // The meshes are in the modeller's axes, the matrices in the renderer's (x and y traded).
      for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
        std::swap(mesh.positions[i], mesh.positions[i + 1]);
      }
      const std::vector<float> placed = nimbrecorder::placedPositions(record, mesh);
      for (std::size_t i = 1; i < placed.size(); i += 3) {
        low = std::min(low, static_cast<double>(placed[i]));
        high = std::max(high, static_cast<double>(placed[i]));
      }
    }
    spans.emplace_back(std::round(low) / 100, std::round(high) / 100);
  }
  const std::string first = "7E0000C0-0000-4000-8000-000000000001";
  EXPECT_EQ(sources, (std::vector<std::string>{"", first, first}));
  EXPECT_EQ(triangles, 3 * 12);
  EXPECT_EQ(spans, (std::vector<std::pair<double, double>>{{10, 11}, {18, 20}, {30, 33}}));
}

}  // namespace
