// Every choice of the export dialog (the whole document, the selected objects, the selected layers;
// flat and 1, 2 or 3 layer levels) on a yard where one block is placed in every way a user places
// it: moved, turned, scaled evenly and along one axis, stretched and turned (no longer rigid), on
// another layer, in a group and inside another block, among loose objects and groups. The archive,
// read back with the renderer library's reader, holds every chosen object, group and reference
// exactly once with the triangles the document shows of it, each where the document has it; the
// index lists the layer nodes and units in the order of the document with their transforms.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "documentTriangles.h"
#include "exportRun.h"
#include "largeBlocks.h"
#include "nimbPluginRecorder.h"
#include "rhinoDocFile.h"
#include "rhinoSdk.h"
#include "testSupport.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The block "Crate": a box of 1 x 2 x 1 metres (12 triangles), a plank on its lid (2) and a hidden
// sticker inside (1, never exported). "Stack" holds two crates, one on the other. Layers Stock >
// Shelf and Yard > Benches; groups Pallet (a crate and a board) and Bench (two boxes).
const json kYard = json::parse(R"({
  "units": "meters",
  "layers": [
    {"name": "Stock", "id": "7E0000D0-0000-4000-8000-000000000001"},
    {"name": "Shelf", "id": "7E0000D0-0000-4000-8000-000000000002", "parent": "Stock"},
    {"name": "Yard", "id": "7E0000D0-0000-4000-8000-000000000003"},
    {"name": "Benches", "id": "7E0000D0-0000-4000-8000-000000000004", "parent": "Yard"}],
  "groups": [
    {"name": "Pallet", "id": "7E0000D0-0000-4000-8000-000000000011"},
    {"name": "Bench", "id": "7E0000D0-0000-4000-8000-000000000012"}],
  "blocks": [
    {"name": "Crate", "id": "7E0000D0-0000-4000-8000-000000000021", "objects": [
      {"name": "crate box", "layer": "Stock", "mesh": {"box": {"min": [0, 0, 0], "max": [1, 2, 1]}}},
      {"name": "crate plank", "layer": "Stock", "mesh": {
        "vertices": [[0, 0, 1], [1, 0, 1], [1, 2, 1], [0, 2, 1]], "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1], [0, 0, 1]],
        "faces": [[0, 1, 2, 3]]}},
      {"name": "crate sticker", "layer": "Stock", "mode": "hidden", "mesh": {
        "vertices": [[0.2, 0.2, 0.5], [0.4, 0.2, 0.5], [0.2, 0.4, 0.5]], "normals": [[0, 0, 1], [0, 0, 1], [0, 0, 1]],
        "faces": [[0, 1, 2]]}}]},
    {"name": "Stack", "id": "7E0000D0-0000-4000-8000-000000000022", "objects": [
      {"type": "instance", "block": "Crate", "layer": "Stock"},
      {"type": "instance", "block": "Crate", "layer": "Stock", "translate": [0, 0, 1]}]}],
  "objects": [
    {"name": "moved", "id": "7E0000D0-0000-4000-8000-000000000031", "type": "instance", "block": "Crate",
     "layer": "Stock", "translate": [10, 0, 0], "selected": true},
    {"name": "turned", "id": "7E0000D0-0000-4000-8000-000000000032", "type": "instance", "block": "Crate",
     "layer": "Stock", "rotateZ": 90, "translate": [20, 0, 0], "selected": true},
    {"name": "grown", "id": "7E0000D0-0000-4000-8000-000000000033", "type": "instance", "block": "Crate",
     "layer": "Stock", "scale": 2, "translate": [30, 0, 0]},
    {"name": "stretched", "id": "7E0000D0-0000-4000-8000-000000000034", "type": "instance", "block": "Crate",
     "layer": "Stock", "scale": [3, 1, 1], "translate": [40, 0, 0]},
    {"name": "stretched and turned", "id": "7E0000D0-0000-4000-8000-000000000035", "type": "instance",
     "block": "Crate", "layer": "Shelf", "scale": [3, 1, 1], "rotateZ": 30, "translate": [50, 0, 0], "selected": true},
    {"name": "pallet crate", "id": "7E0000D0-0000-4000-8000-000000000036", "type": "instance", "block": "Crate",
     "layer": "Stock", "groups": ["Pallet"], "translate": [60, 0, 0]},
    {"name": "pallet board", "id": "7E0000D0-0000-4000-8000-000000000037", "layer": "Stock", "groups": ["Pallet"],
     "mesh": {"box": {"min": [60, 0, -0.2], "max": [61, 2, 0]}}, "selected": true},
    {"name": "stack", "id": "7E0000D0-0000-4000-8000-000000000038", "type": "instance", "block": "Stack",
     "layer": "Shelf", "translate": [70, 0, 0], "selected": true},
    {"name": "loose box", "id": "7E0000D0-0000-4000-8000-000000000039", "layer": "Shelf",
     "mesh": {"box": {"min": [80, 0, 0], "max": [81, 1, 1]}}},
    {"name": "yard crate", "id": "7E0000D0-0000-4000-8000-00000000003A", "type": "instance", "block": "Crate",
     "layer": "Yard", "translate": [0, 20, 0]},
    {"name": "yard crate turned", "id": "7E0000D0-0000-4000-8000-00000000003B", "type": "instance", "block": "Crate",
     "layer": "Yard", "rotateZ": -90, "translate": [5, 20, 0]},
    {"name": "yard box", "id": "7E0000D0-0000-4000-8000-00000000003C", "layer": "Yard",
     "mesh": {"box": {"min": [10, 20, 0], "max": [11, 21, 1]}}, "selected": true},
    {"name": "bench top", "id": "7E0000D0-0000-4000-8000-00000000003D", "layer": "Benches", "groups": ["Bench"],
     "mesh": {"box": {"min": [20, 20, 0.4], "max": [22, 20.5, 0.5]}}},
    {"name": "bench leg", "id": "7E0000D0-0000-4000-8000-00000000003E", "layer": "Benches", "groups": ["Bench"],
     "mesh": {"box": {"min": [20, 20, 0], "max": [20.1, 20.5, 0.4]}}},
    {"name": "stored box", "id": "7E0000D0-0000-4000-8000-00000000003F", "layer": "Stock", "mode": "hidden",
     "mesh": {"box": {"min": [90, 0, 0], "max": [91, 1, 1]}}},
    {"name": "fence", "id": "7E0000D0-0000-4000-8000-000000000040", "type": "curve", "layer": "Yard"}],
  "layerPanel": {"selected": ["Shelf", "Yard"]},
  "view": {"location": [-20, -60, 40], "target": [40, 10, 0], "width": 640, "height": 480}
})");

// What the user sees of each unit (an object, a group or a reference): its triangles, and for the
// members of a group the objects whose boxes make its box.
const std::map<std::string, int> kTriangles = {
    {"moved", 14},          {"turned", 14},      {"grown", 14},     {"stretched", 14}, {"stretched and turned", 14},
    {"Pallet", 14 + 12},    {"stack", 28},       {"loose box", 12}, {"yard crate", 14}, {"yard crate turned", 14},
    {"yard box", 12},       {"Bench", 12 + 12},
};
const std::map<std::string, std::vector<std::string>> kGroupMembers = {{"Pallet", {"pallet crate", "pallet board"}},
                                                                       {"Bench", {"bench top", "bench leg"}}};

// The index transform of a reference exported as a unit of its own, in centimetres with the
// renderer's x and y traded: a rigid reference is carried to the bottom centre of its block's
// visible box (0.5, 1, 0) turned and scaled with it; one that is no longer rigid is written where
// it stands, carried to the bottom centre of its own box.
struct InstanceEntry {
  bool rigid;
  double translation[3];
  double rotation[4];  // w, x, y, z
  double scale[3];
};
const double kHalf = std::sqrt(0.5);
const std::map<std::string, InstanceEntry> kInstanceEntries = {
    {"moved", {true, {100, 1050, 0}, {1, 0, 0, 0}, {1, 1, 1}}},
    {"turned", {true, {50, 1900, 0}, {kHalf, 0, 0, -kHalf}, {1, 1, 1}}},
    {"grown", {true, {200, 3100, 0}, {1, 0, 0, 0}, {2, 2, 2}}},
    {"stretched", {true, {100, 4150, 0}, {1, 0, 0, 0}, {1, 3, 1}}},
    // Box x from 50 - 1 to 50 + 3 cos 30, y from 0 to 3 sin 30 + 2 cos 30.
    {"stretched and turned", {false, {161.60254, 5079.90381, 0}, {1, 0, 0, 0}, {1, 1, 1}}},
    {"stack", {true, {100, 7050, 0}, {1, 0, 0, 0}, {1, 1, 1}}},
    {"yard crate", {true, {2100, 50, 0}, {1, 0, 0, 0}, {1, 1, 1}}},
    {"yard crate turned", {true, {1950, 600, 0}, {kHalf, 0, 0, kHalf}, {1, 1, 1}}},
};

// A layer node of the archive: its title, its parent's title and the units written under it, in
// the order the index lists them.
struct Node {
  std::string title;
  std::string parent;
  std::vector<std::string> units;
};

struct Choice {
  const char* name;
  const char* answer;       // the ExportOptions line
  bool merged;              // one session per layer node (or one for everything when nodes is empty)
  std::vector<Node> nodes;  // in the order of the index's groups (merged: of its models)
  std::vector<std::string> models;  // not merged: the index's models, in order
};

void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.name; }

const std::vector<std::string> kAll = {"moved",     "turned",     "grown",    "stretched",         "stretched and turned",
                                       "stack",     "loose box",  "Pallet",   "yard crate",        "yard crate turned",
                                       "yard box",  "Bench"};
const std::vector<std::string> kObjects = {"moved", "turned", "stretched and turned", "stack", "Pallet", "yard box"};
const std::vector<std::string> kLayers = {"stretched and turned", "stack",    "loose box", "yard crate",
                                          "yard crate turned",    "yard box", "Bench"};

// Units are added in the document's order, groups after the objects; a layer node is made when its
// first unit comes, after its parent. The index lists a node, then its sub-nodes, and each node's
// units after those of its sub-nodes.
const Choice kChoices[] = {
    {"AllFlat", "ExportOptions all flat export", true, {}, {}},
    {"AllDepth1",
     "ExportOptions all keep 1 export",
     true,
     {{"Stock", "Default Group", {"moved", "turned", "grown", "stretched", "stretched and turned", "stack", "loose box",
                                  "Pallet"}},
      {"Yard", "Default Group", {"yard crate", "yard crate turned", "yard box", "Bench"}}},
     {}},
    {"AllDepth2",
     "ExportOptions all keep 2 export",
     false,
     {{"Stock", "Default Group", {"moved", "turned", "grown", "stretched", "stretched and turned", "stack", "loose box",
                                  "Pallet"}},
      {"Yard", "Default Group", {"yard crate", "yard crate turned", "yard box", "Bench"}}},
     kAll},
    {"AllDepth3",
     "ExportOptions all keep 3 export",
     false,
     {{"Stock", "Default Group", {"moved", "turned", "grown", "stretched", "Pallet"}},
      {"Shelf", "Stock", {"stretched and turned", "stack", "loose box"}},
      {"Yard", "Default Group", {"yard crate", "yard crate turned", "yard box"}},
      {"Benches", "Yard", {"Bench"}}},
     {"stretched and turned", "stack", "loose box", "moved", "turned", "grown", "stretched", "Pallet", "Bench",
      "yard crate", "yard crate turned", "yard box"}},
    // Selected: moved, turned, stretched and turned, the pallet's board (its group goes whole, the
    // crate in it too), stack and the yard box.
    {"ObjectsFlat", "ExportOptions objects flat export", true, {}, {}},
    {"ObjectsDepth1",
     "ExportOptions objects keep 1 export",
     true,
     {{"Stock", "Default Group", {"moved", "turned", "stretched and turned", "stack", "Pallet"}},
      {"Yard", "Default Group", {"yard box"}}},
     {}},
    {"ObjectsDepth2",
     "ExportOptions objects keep 2 export",
     false,
     {{"Stock", "Default Group", {"moved", "turned", "stretched and turned", "stack", "Pallet"}},
      {"Yard", "Default Group", {"yard box"}}},
     kObjects},
    {"ObjectsDepth3",
     "ExportOptions objects keep 3 export",
     false,
     {{"Stock", "Default Group", {"moved", "turned", "Pallet"}},
      {"Shelf", "Stock", {"stretched and turned", "stack"}},
      {"Yard", "Default Group", {"yard box"}}},
     {"stretched and turned", "stack", "moved", "turned", "Pallet", "yard box"}},
    // Selected in the layer panel: Shelf (below Stock, which is not) and Yard, with Benches below it.
    {"LayersFlat", "ExportOptions layers flat export", true, {}, {}},
    {"LayersDepth1",
     "ExportOptions layers keep 1 export",
     true,
     {{"Shelf", "Default Group", {"stretched and turned", "stack", "loose box"}},
      {"Yard", "Default Group", {"yard crate", "yard crate turned", "yard box", "Bench"}}},
     {}},
    {"LayersDepth2",
     "ExportOptions layers keep 2 export",
     false,
     {{"Shelf", "Default Group", {"stretched and turned", "stack", "loose box"}},
      {"Yard", "Default Group", {"yard crate", "yard crate turned", "yard box", "Bench"}}},
     kLayers},
    {"LayersDepth3",
     "ExportOptions layers keep 3 export",
     false,
     {{"Shelf", "Default Group", {"stretched and turned", "stack", "loose box"}},
      {"Yard", "Default Group", {"yard crate", "yard crate turned", "yard box"}},
      {"Benches", "Yard", {"Bench"}}},
     {"stretched and turned", "stack", "loose box", "Bench", "yard crate", "yard crate turned", "yard box"}},
};

// The units a flat export of the choice's mode writes.
std::vector<std::string> chosenUnits(const Choice& choice) {
  const std::string name = choice.name;
  return name.rfind("All", 0) == 0 ? kAll : name.rfind("Objects", 0) == 0 ? kObjects : kLayers;
}

// A record of a session file as the renderer shows it: its triangles and, in model units and the
// modeller's axes, the box its meshes are placed in. The meshes are in the modeller's axes and
// centimetres, the record's matrix (column-major) in the renderer's, x and y traded.
struct Placed {
  int triangles = 0;
  ON_BoundingBox box;
};

Placed place(const nimbrecorder::NodeRecord& record) {
  Placed placed;
  const std::vector<float>& m = record.matrix;
  for (const auto& mesh : record.meshes) {
    placed.triangles += mesh.indexCount / 3;
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
      const double p[3] = {mesh.positions[i + 1], mesh.positions[i], mesh.positions[i + 2]};
      double r[3];
      for (int row = 0; row < 3; ++row) r[row] = m[row] * p[0] + m[4 + row] * p[1] + m[8 + row] * p[2] + m[12 + row];
      placed.box.Set(ON_3dPoint(r[1] / 100, r[0] / 100, r[2] / 100), placed.box.IsValid());
    }
  }
  return placed;
}

class ExportEveryReferenceTest : public testing::TestWithParam<Choice> {
 protected:
  static void SetUpTestSuite() {
    folder = new nimbtest::TempDir();
    nimbtest::writeFile(*folder / "yard.json", kYard.dump());
    doc = new CRhinoDoc();
    std::string error;
    ASSERT_TRUE(rhinodocfile::load((*folder / "yard.json").string(), *doc, error)) << error;
    for (const char* table : {"layers", "groups", "objects"}) {
      for (const json& entry : kYard[table]) ids[entry["name"]] = entry["id"];
    }
  }
  static void TearDownTestSuite() {
    delete doc;
    delete folder;
  }
  // The world box of a unit as the document gives it: an object's or reference's own, a group's
  // the union of its members'.
  static ON_BoundingBox documentBox(const std::string& unit) {
    ON_BoundingBox box;
    auto members = kGroupMembers.find(unit);
    for (const std::string& name : members != kGroupMembers.end() ? members->second : std::vector<std::string>{unit}) {
      const CRhinoObject* object = doc->LookupObject(ON_UuidFromString(ids.at(name).c_str()));
      if (object != nullptr) box.Union(object->BoundingBox());
    }
    return box;
  }
  static std::string titleOf(const std::string& id) {
    for (const auto& [name, text] : ids) {
      if (text == id) return name;
    }
    return id;
  }
  static inline nimbtest::TempDir* folder = nullptr;
  static inline CRhinoDoc* doc = nullptr;
  static inline std::map<std::string, std::string> ids;  // names of layers, groups and objects to id texts
};

void expectBoxRule(const json& translation, const ON_BoundingBox& box, const std::string& what) {
  EXPECT_EQ(translation["x"].get<double>(), static_cast<double>(static_cast<float>(box.Min().y))) << what;
  EXPECT_EQ(translation["y"].get<double>(), static_cast<double>(static_cast<float>(box.Center().x))) << what;
  EXPECT_EQ(translation["z"].get<double>(), static_cast<double>(static_cast<float>(box.Center().z))) << what;
}

void expectNear(const ON_BoundingBox& actual, const ON_BoundingBox& expected, const std::string& what) {
  ASSERT_TRUE(actual.IsValid()) << what;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(actual.Min()[i], expected.Min()[i], 1e-4) << what << " min " << i;
    EXPECT_NEAR(actual.Max()[i], expected.Max()[i], 1e-4) << what << " max " << i;
  }
}

TEST_P(ExportEveryReferenceTest, EachChosenUnitOnceWithWhatTheDocumentShows) {
  const Choice& choice = GetParam();
  nimbtest::TempDir work;
  ASSERT_TRUE(nimbtest::exportDocument(kYard, choice.answer, work));
  const fs::path x = work / "x";

  // The sessions of the archive: the root's, or one folder per merged layer node or per unit.
  std::map<fs::path, std::vector<std::string>> sessions;  // folder -> the units it must hold
  std::map<std::string, std::string> nodeOf;              // unit -> its layer node's title
  for (const Node& node : choice.nodes) {
    for (const std::string& unit : node.units) nodeOf[unit] = node.title;
    if (choice.merged) sessions[x / ids.at(node.title)] = node.units;
  }
  if (choice.nodes.empty()) sessions[x] = chosenUnits(choice);
  if (!choice.merged) {
    for (const std::string& unit : choice.models) sessions[x / ids.at(unit)] = {unit};
  }
  std::set<std::string> expectedTop = {"icon.png", choice.nodes.empty() ? "1.nimbMesh" : "groupInfo.json"};
  if (choice.nodes.empty()) expectedTop.insert({"info.json", "nimbmaterial.xml"});
  for (const auto& [session, units] : sessions) {
    if (session != x) expectedTop.insert(session.filename().string() + "/");
  }
  EXPECT_EQ(nimbtest::topLevel(nimbtest::readTree(x)), expectedTop);

  // Every unit once, in its session, with its triangles, where the document has it. A reference
  // written as a unit of its own is placed by the index (below), not by its session.
  std::map<std::string, int> seen;
  for (const auto& [session, units] : sessions) {
    const auto records = nimbrecorder::readMeshFile((session / "1.nimbMesh").string());
    ASSERT_TRUE(records.has_value()) << session;
    std::vector<std::string> names;
    for (const auto& record : *records) {
      const std::string unit = titleOf(record.name);
      names.push_back(unit);
      ++seen[unit];
      const Placed placed = place(record);
      EXPECT_EQ(placed.triangles, kTriangles.count(unit) != 0 ? kTriangles.at(unit) : -1) << unit;
      auto instance = kInstanceEntries.find(unit);
      if (choice.merged || instance == kInstanceEntries.end() || !instance->second.rigid) {
        expectNear(placed.box, documentBox(unit), unit);
      }
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = units;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected) << session;
  }
  for (const auto& [unit, count] : seen) EXPECT_EQ(count, 1) << unit;
  if (choice.nodes.empty()) return;

  // The index: the layer nodes and units in the document's order, each under its node, with the
  // transform its rule gives.
  const json index = json::parse(nimbtest::readFile(x / "groupInfo.json"));
  ASSERT_GE(index["groups"].size(), 1u);
  const std::string rootId = index["groups"][0]["id"];
  auto idOfTitle = [&](const std::string& title) { return title == "Default Group" ? rootId : ids.at(title); };
  std::vector<std::string> groups, models;
  for (std::size_t i = 1; i < index["groups"].size(); ++i) {
    const json& g = index["groups"][i];
    groups.push_back(titleOf(g["id"]));
    EXPECT_EQ(g["title"], titleOf(g["id"])) << g;
  }
  for (const json& m : index["models"]) models.push_back(titleOf(m["id"]));
  std::vector<std::string> expectedGroups;
  for (const Node& node : choice.nodes) {
    if (!choice.merged) expectedGroups.push_back(node.title);
  }
  EXPECT_EQ(groups, expectedGroups);
  std::vector<std::string> expectedModels = choice.models;
  for (const Node& node : choice.nodes) {
    if (choice.merged) expectedModels.push_back(node.title);
  }
  EXPECT_EQ(models, expectedModels);

  std::map<std::string, const Node*> nodes;
  for (const Node& node : choice.nodes) nodes[node.title] = &node;
  for (std::size_t i = 1; i < index["groups"].size(); ++i) {
    const json& g = index["groups"][i];
    if (auto n = nodes.find(titleOf(g["id"])); n != nodes.end()) {
      EXPECT_EQ(g["parent"], idOfTitle(n->second->parent)) << g;
    }
  }
  for (const json& m : index["models"]) {
    const std::string title = titleOf(m["id"]);
    EXPECT_EQ(m["title"], title);
    const json& t = m["transform"];
    if (choice.merged) {
      // A merged layer node: the box rule on the union of what it holds.
      ON_BoundingBox box;
      for (const std::string& unit : nodes.at(title)->units) box.Union(documentBox(unit));
      EXPECT_EQ(m["parent"], rootId) << m;
      EXPECT_EQ(m["autoAlignToWorld"], true) << m;
      expectBoxRule(t["translation"], box, title);
      EXPECT_EQ(t["rotation"], json::parse(R"({"w":-1.0,"x":0.0,"y":0.0,"z":0.0})")) << m;
      continue;
    }
    EXPECT_EQ(m["parent"], idOfTitle(nodeOf.at(title))) << m;
    auto instance = kInstanceEntries.find(title);
    EXPECT_EQ(m["autoAlignToWorld"], instance == kInstanceEntries.end()) << m;
    if (instance == kInstanceEntries.end()) {
      expectBoxRule(t["translation"], documentBox(title), title);
      EXPECT_EQ(t["rotation"], json::parse(R"({"w":-1.0,"x":0.0,"y":0.0,"z":0.0})")) << m;
      EXPECT_EQ(t["scale3D"], json::parse(R"({"x":1.0,"y":1.0,"z":1.0})")) << m;
      continue;
    }
    const InstanceEntry& e = instance->second;
    const char* axes[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(t["translation"][axes[i]].get<double>(), e.translation[i], 1e-3) << title << " " << axes[i];
      EXPECT_NEAR(t["scale3D"][axes[i]].get<double>(), e.scale[i], 1e-6) << title << " " << axes[i];
    }
    const char* parts[] = {"w", "x", "y", "z"};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(t["rotation"][parts[i]].get<double>(), e.rotation[i], 1e-6) << title;
  }
}

INSTANTIATE_TEST_SUITE_P(ThreeModesFourDepths, ExportEveryReferenceTest, testing::ValuesIn(kChoices),
                         [](const testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

// A reference to a block the machine can hold is written whole, however many objects it places,
// in a unit of its own and in the one merged session: the facade (one level of nesting, 120,600
// objects and 1,440,000 triangles on a full walk), a tower of 20 floors of 30 windows of 20 boxes
// (two levels), and 100,000 boxes three levels deep that are surfaces not meshed yet (the units
// mesh them and size the block by those meshes). Every triangle the document places is in the
// archive, read back with the renderer library's reader (duplicates with their source's meshes).
TEST(ExportLargeBlocks, OrdinaryNestedBlocksAreWrittenWhole) {
  struct Case {
    const char* name;
    json document;
    long long triangles;
  };
  const Case cases[] = {
      {"facade", nimbtest::facadeDocument(600, 200), 1440000},
      {"tower", nimbtest::nestedBoxesDocument({20, 30, 20}), 12000 * 12},
      {"surfaces three levels deep", nimbtest::nestedBoxesDocument({100, 10, 10, 10}, true), 100000 * 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nimbtest::TempDir work;
    nimbtest::writeFile(work / "large.json", c.document.dump());
    CRhinoDoc doc;
    std::string error;
    ASSERT_TRUE(rhinodocfile::load((work / "large.json").string(), doc, error)) << error;
    long long placed = 0;
    CRhinoObjectIterator it(doc, CRhinoObjectIterator::normal_or_locked_objects,
                            CRhinoObjectIterator::active_and_reference_objects);
    for (const CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) placed += nimbtest::documentTriangles(o);
    ASSERT_EQ(placed, c.triangles);
    for (const char* options : {"ExportOptions all keep 2 export", "ExportOptions all flat export"}) {
      SCOPED_TRACE(options);
      nimbtest::TempDir run;
      ASSERT_TRUE(nimbtest::exportDocument(c.document, options, run));
      long long archived = 0;
      for (const auto& entry : fs::recursive_directory_iterator(run / "x")) {
        if (entry.path().filename() == "1.nimbMesh") archived += nimbtest::meshFileTriangles(entry.path());
      }
      EXPECT_EQ(archived, placed);
    }
  }
}

}  // namespace
