// The export as a user runs it: nimb-rhino opens the example house, the answer script picks the
// mode and layer depth in the options dialog and the target in the file dialog, and the archive
// is then read with independent tools (unzip, 7z), its index and identifier files as JSON, its
// thumbnail as a PNG and its mesh files with the renderer library's reader. Also: the same
// document exported twice, and the failures that must leave an existing archive untouched.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "archiveCheck.h"
#include "nimbPluginRecorder.h"
#include "pngImage.h"
#include "rhinoDocFile.h"
#include "rhinoSdk.h"
#include "testSupport.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

const char* const kHost = NIMB_TEST_HOST;
const char* const kModule = NIMB_TEST_MODULE;
const char* const kExamples = NIMB_EXAMPLES_DIR;

// The example house with fixed ids (the file leaves most of them to be made up at load), a few
// selected objects and two layers selected in the layer panel.
class HouseDocument {
 public:
  HouseDocument() {
    std::ifstream in(fs::path(kExamples) / "house.json");
    model = json::parse(in);
    int n = 0;
    auto fix = [&](json& entry) {
      if (!entry.contains("id")) entry["id"] = fmt::format("7E000000-0000-4000-8000-{:012X}", ++n);
      ids[entry.value("name", std::string())] = entry["id"].get<std::string>();
    };
    for (auto& l : model["layers"]) fix(l);
    for (auto& g : model["groups"]) fix(g);
    for (auto& o : model["objects"]) {
      fix(o);
      const std::string name = o.value("name", std::string());
      if (name == "floor" || name == "porch step" || name == "front windows" || name == "lamp") o["selected"] = true;
    }
    model["layerPanel"] = {{"selected", {"Interior", "Roof"}}};
    fs::copy(fs::path(kExamples) / "house_textures", dir / "house_textures");
    write(model);
  }

  void write(const json& document) const { nimbtest::writeFile(path(), document.dump(2)); }
  fs::path path() const { return dir / "house.json"; }
  std::string folderOf(const std::string& name) const { return ids.at(name); }

  nimbtest::TempDir dir;
  json model;
  std::map<std::string, std::string> ids;  // layer, group and object names to id texts
};

struct HostRun {
  nimbtest::ProcessResult result;
  std::string statlib;  // the analytics bridge's record
};

// How the host is started besides its arguments: a program it runs under (e.g. one that limits its
// resources) and variables of its environment.
struct HostLaunch {
  std::vector<std::string> wrapper;
  std::map<std::string, std::optional<std::string>> env;
};

HostRun runExport(const fs::path& document, const std::string& answers, const fs::path& work,
                  const std::string& module = kModule, const std::vector<std::string>& extra = {},
                  const HostLaunch& launch = {}) {
  fs::create_directories(work);
  nimbtest::writeFile(work / "answers", answers);
  std::vector<std::string> argv = launch.wrapper;
  argv.insert(argv.end(), {kHost, "--plugin", module, "--doc", document.string(), "--answers",
                           (work / "answers").string(), "--log-dir", (work / "logs").string()});
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("NimbLiveSyncExport");
  HostRun run;
  auto env = launch.env;
  env["NIMB_STATLIB_RECORD"] = (work / "statlib.jsonl").string();
  run.result = nimbtest::runProcess(argv, env);
  run.statlib = nimbtest::readFile(work / "statlib.jsonl");
  return run;
}

// The "export" event's parameters as the bridge received them.
std::map<std::string, std::string> exportEvent(const std::string& record) {
  std::map<std::string, std::string> params;
  for (const auto& line : nimbtest::splitLines(record)) {
    json call = json::parse(line);
    if (call.value("event", std::string()) != "S_export") continue;
    for (const auto& p : call["params"]) params[p[0].get<std::string>()] = p[1].get<std::string>();
  }
  return params;
}

// Top-level names of an extracted archive: files as they are, folders with a trailing "/".
std::set<std::string> topLevel(const std::map<std::string, std::string>& tree) {
  std::set<std::string> names;
  for (const auto& [name, content] : tree) {
    auto slash = name.find('/');
    names.insert(slash == std::string::npos ? (content == "<folder>" ? name + "/" : name) : name.substr(0, slash + 1));
  }
  return names;
}

int meshFileTriangles(const fs::path& file) {
  auto nodes = nimbrecorder::readMeshFile(file.string());
  if (!nodes) return -1;
  int triangles = 0;
  for (const auto& node : *nodes) {
    for (const auto& mesh : node.meshes) triangles += mesh.indexCount / 3;
  }
  return triangles;
}

struct Choice {
  const char* name;
  const char* answer;                          // the ExportOptions line
  bool rootSession;                            // everything in one session in the archive root
  std::vector<std::string> folders;            // object, group or merged layer names with a folder
  std::vector<std::string> groups;             // layer nodes listed as groups (besides the root)
  std::vector<std::string> models;             // titles of the model entries
  std::map<std::string, std::string> parents;  // model or group title -> parent title
};

void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.name; }

const std::vector<std::string> kAllUnits = {"floor",       "south wall", "north wall",    "west wall",
                                            "east wall",   "roof",       "front windows", "back windows",
                                            "side window", "Porch",      "lamp",          "table"};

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
     kAllUnits,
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
     kAllUnits,
     {{"lamp", "Furniture"}, {"table", "Furniture"}, {"floor", "Interior"}, {"Furniture", "Interior"}}},
    // The selected objects: floor, the porch step (whose group goes as a whole), the front
    // windows and the lamp.
    {"ObjectsFlat", "ExportOptions objects flat export", true, {}, {}, {}, {}},
    {"ObjectsDepth1",
     "ExportOptions objects keep 1 export",
     false,
     {"Interior", "Walls", "Windows"},
     {},
     {"Interior", "Walls", "Windows"},
     {}},
    {"ObjectsDepth2",
     "ExportOptions objects keep 2 export",
     false,
     {"floor", "Porch", "front windows", "lamp"},
     {"Interior", "Walls", "Windows"},
     {"floor", "Porch", "front windows", "lamp"},
     {{"lamp", "Interior"}, {"Porch", "Walls"}}},
    {"ObjectsDepth3",
     "ExportOptions objects keep 3 export",
     false,
     {"floor", "Porch", "front windows", "lamp"},
     {"Interior", "Furniture", "Walls", "Windows"},
     {"floor", "Porch", "front windows", "lamp"},
     {{"lamp", "Furniture"}, {"Furniture", "Interior"}}},
    // The layers selected in the panel: Interior (with Furniture below it) and Roof.
    {"LayersFlat", "ExportOptions layers flat export", true, {}, {}, {}, {}},
    {"LayersDepth1", "ExportOptions layers keep 1 export", false, {"Interior", "Roof"}, {}, {"Interior", "Roof"}, {}},
    {"LayersDepth2",
     "ExportOptions layers keep 2 export",
     false,
     {"floor", "lamp", "table", "roof"},
     {"Interior", "Roof"},
     {"floor", "lamp", "table", "roof"},
     {{"table", "Interior"}, {"roof", "Roof"}}},
    {"LayersDepth3",
     "ExportOptions layers keep 3 export",
     false,
     {"floor", "lamp", "table", "roof"},
     {"Interior", "Furniture", "Roof"},
     {"floor", "lamp", "table", "roof"},
     {{"table", "Furniture"}, {"Furniture", "Interior"}}},
};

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
  // The render-mesh triangles of a plain object, as the document holds them.
  int documentTriangles(const std::string& name) const {
    const CRhinoObject* o = object(name);
    o->CreateMeshes(ON::mesh_type::render_mesh, o->GetRenderMeshParameters());
    ON_SimpleArray<const ON_Mesh*> meshes;
    o->GetMeshes(ON::mesh_type::render_mesh, meshes);
    int triangles = 0;
    for (int i = 0; i < meshes.Count(); ++i) {
      ON_Mesh copy(*meshes[i]);
      copy.ConvertQuadsToTriangles();
      triangles += copy.TriangleCount();
    }
    return triangles;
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

  std::set<std::string> expected = {"icon.png"};
  std::vector<fs::path> sessions;
  if (choice.rootSession) {
    expected.insert({"info.json", "1.nimbMesh", "nimbmaterial.xml", "textures/"});
    sessions.push_back(extracted);
  } else {
    expected.insert("groupInfo.json");
    for (const auto& name : choice.folders) {
      expected.insert(house->folderOf(name) + "/");
      sessions.push_back(extracted / house->folderOf(name));
    }
  }
  std::set<std::string> actual = topLevel(tree);
  actual.erase("textures/");  // present when a material of the root session had a texture
  if (choice.rootSession) expected.erase("textures/");
  EXPECT_EQ(actual, expected);

  static const std::regex info(R"(^\{"productId": "[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}"\}$)");
  for (const auto& session : sessions) {
    EXPECT_TRUE(std::regex_match(nimbtest::readFile(session / "info.json"), info)) << session;
    EXPECT_GT(meshFileTriangles(session / "1.nimbMesh"), 0) << session;
    EXPECT_NE(nimbtest::readFile(session / "nimbmaterial.xml").find("<NimbMaterials"), std::string::npos);
    // Texture copies are regular files named by their own names.
    if (fs::exists(session / "textures")) {
      for (const auto& t : fs::directory_iterator(session / "textures")) {
        EXPECT_TRUE(t.is_regular_file()) << t.path();
        EXPECT_TRUE(t.path().filename() == "brick.png" || t.path().filename() == "wood.png") << t.path();
      }
    }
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
  std::vector<std::string> expectedGroups = choice.groups, expectedModels = choice.models;
  std::sort(groupTitles.begin(), groupTitles.end());
  std::sort(expectedGroups.begin(), expectedGroups.end());
  std::sort(modelTitles.begin(), modelTitles.end());
  std::sort(expectedModels.begin(), expectedModels.end());
  EXPECT_EQ(groupTitles, expectedGroups);
  EXPECT_EQ(modelTitles, expectedModels);

  // A unit's mesh file holds the object's render-mesh triangles.
  for (const char* name : {"floor", "roof", "table"}) {
    if (std::find(choice.folders.begin(), choice.folders.end(), name) == choice.folders.end()) continue;
    EXPECT_EQ(meshFileTriangles(extracted / house->folderOf(name) / "1.nimbMesh"), documentTriangles(name)) << name;
  }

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

// Where the deliverables differ on the way to the archive: which objects count as shown, the unit
// scale and the thumbnail. Each case runs in both deliverables and expects what its own form
// prescribes.
constexpr bool kRhino7 = NIMB_RHINO_VERSION == 7;

// Writes a document of the test's own into work/"doc.json" and exports it with the given options
// line to work/"out.ruzev".
HostRun exportDocumentFile(const json& document, const std::string& options, const nimbtest::TempDir& work,
                           const std::vector<std::string>& extra = {}, const HostLaunch& launch = {}) {
  nimbtest::writeFile(work / "doc.json", document.dump());
  return runExport(work / "doc.json", options + "\nFileDialog " + (work / "out.ruzev").string() + "\nOK\n",
                   work / "run", kModule, extra, launch);
}

// Exports a document of the test's own with the given options line; the archive is extracted into
// work/"x". False (and the reason in the failure) when the command did not write an archive.
testing::AssertionResult exportDocument(const json& document, const std::string& options,
                                        const nimbtest::TempDir& work) {
  const fs::path target = work / "out.ruzev";
  HostRun run = exportDocumentFile(document, options, work);
  if (run.result.exitCode != 0 || run.result.out.find("Export succeed!") == std::string::npos) {
    return testing::AssertionFailure() << run.result.out;
  }
  if (nimbtest::unzipExtract(target, work / "x") != 0) return testing::AssertionFailure() << "unzip failed";
  return testing::AssertionSuccess();
}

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
  HostRun chinese = runExport(house.path(), answers(), work / "run-zh", kModule, {"--lang", "0x0804"});
  expectFailureShown(chinese, "导出失败，文件未写入。");
  EXPECT_NE(nimbtest::readFile(work / "run" / "logs" / "rhino.log").find("Vertex count don't match normal count!"),
            std::string::npos);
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
  fs::copy_file(kModule, plugIns / "NimbConv.rhp");
  fs::copy_file(fs::path(kModule).parent_path() / "statlib.dll", plugIns / "statlib.dll");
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
  HostRun run = runExport(house.path(), answers(), work / "run", kModule, {}, launch);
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

// A document of unit boxes in a row, each with a material of its own whose diffuse texture is the
// given file.
json texturedBoxes(const std::vector<std::pair<std::string, std::string>>& materials) {
  json document = {{"units", "meters"},
                   {"materials", json::array()},
                   {"objects", json::array()},
                   {"view", {{"location", {-5, -5, 5}}, {"target", {2, 0, 0}}, {"width", 640}, {"height", 480}}}};
  for (std::size_t i = 0; i < materials.size(); ++i) {
    const auto& [name, file] = materials[i];
    document["materials"].push_back({{"name", name},
                                     {"id", fmt::format("6B1A2B3C-{:04X}-4000-8000-{:012X}", i + 1, i + 1)},
                                     {"textures", {{{"usage", "diffuse"}, {"file", file}}}}});
    const double x = 2.0 * static_cast<double>(i);
    document["objects"].push_back({{"name", fmt::format("box {}", i)},
                                   {"materialSource", "object"},
                                   {"material", name},
                                   {"mesh", {{"box", {{"min", {x, 0, 0}}, {"max", {x + 1, 1, 1}}}}}}});
  }
  return document;
}

// The file names in an extracted archive's "textures" folder.
std::set<std::string> textureCopies(const fs::path& extracted) {
  std::set<std::string> copies;
  for (const auto& t : fs::directory_iterator(extracted / "textures")) copies.insert(t.path().filename().string());
  return copies;
}

// A texture deleted by someone else after the export found it and before it was copied: the
// archive is written without it, and the user is told which picture is missing, in the user's
// language. The preloaded helper deletes the file as the host opens it.
struct VanishingTextureCase {
  const char* name;
  std::vector<std::string> extra;  // host arguments
  const char* notice;
  const char* box;
};

void PrintTo(const VanishingTextureCase& c, std::ostream* out) { *out << c.name; }

const VanishingTextureCase kVanishingTextureCases[] = {
    {"English",
     {},
     "These texture files are missing, unreadable or not images and were left out of the Ruzev archive:",
     "Export succeed!"},
    {"Chinese",
     {"--lang", "0x0804"},
     "以下纹理文件缺失、无法读取或不是图片，未放入Ruzev\xEF\xBC\x9A",
     "导出成功\xEF\xBC\x81"},
};

class ExportVanishingTextureTest : public testing::TestWithParam<VanishingTextureCase> {};

TEST_P(ExportVanishingTextureTest, TheArchiveGoesWithoutItAndTheUserIsTold) {
  nimbtest::TempDir work;
  fs::create_directories(work / "pictures");
  const fs::path kept = work / "pictures" / "kept.png", vanishing = work / "pictures" / "vanishing.png";
  nimbtest::writeFile(kept, "\x89PNG\r\n\x1a\nkept bytes");
  nimbtest::writeFile(vanishing, "\x89PNG\r\n\x1a\nvanishing bytes");
  const json document = texturedBoxes({{"Kept", kept.string()}, {"Vanishing", vanishing.string()}});
  HostLaunch launch;
  // A sanitizer runtime would otherwise refuse to start behind the preloaded helper.
  const char* asan = std::getenv("ASAN_OPTIONS");
  launch.env = {{"LD_PRELOAD", NIMB_VANISH_ON_OPEN},
                {"NIMB_TEST_VANISH", vanishing.string()},
                {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0"}};
  HostRun run = exportDocumentFile(document, "ExportOptions all flat export", work, GetParam().extra, launch);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  EXPECT_FALSE(fs::exists(vanishing)) << "the helper did not delete the texture";
  // One notice naming the missing picture, then the success box.
  const std::string notice = std::string(GetParam().notice) + "\n  " + vanishing.string() + "\n";
  const auto at = run.result.out.find(notice);
  ASSERT_NE(at, std::string::npos) << run.result.out;
  EXPECT_EQ(run.result.out.find(GetParam().notice, at + 1), std::string::npos) << run.result.out;
  EXPECT_NE(run.result.out.find(std::string("Box: Nimb ZariRida: ") + GetParam().box, at), std::string::npos)
      << run.result.out;
  EXPECT_EQ(exportEvent(run.statlib)["result"], "success");
  ASSERT_EQ(nimbtest::unzipExtract(work / "out.ruzev", work / "x"), 0);
  EXPECT_EQ(textureCopies(work / "x"), std::set<std::string>{"kept.png"});
  EXPECT_EQ(nimbtest::readFile(work / "x" / "textures" / "kept.png"), "\x89PNG\r\n\x1a\nkept bytes");
  EXPECT_EQ(nimbtest::readFile(work / "doc.json"), document.dump());
}

INSTANTIATE_TEST_SUITE_P(Languages, ExportVanishingTextureTest, testing::ValuesIn(kVanishingTextureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ExportTextures, OnlyRegularFilesAreCopied) {
  // Textures naming a device and a folder are left out; the regular file is copied by its name.
  nimbtest::TempDir work;
  fs::create_directories(work / "pictures");
  nimbtest::writeFile(work / "pictures" / "real.png", "\x89PNG\r\n\x1a\npng bytes");
  const json document = texturedBoxes({{"Device", "/dev/zero"},
                                       {"Folder", (work / "pictures").string()},
                                       {"Real", (work / "pictures" / "real.png").string()}});
  HostRun run = exportDocumentFile(document, "ExportOptions all flat export", work);
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  ASSERT_EQ(nimbtest::unzipExtract(work / "out.ruzev", work / "x"), 0);
  EXPECT_EQ(textureCopies(work / "x"), std::set<std::string>{"real.png"});
  EXPECT_EQ(nimbtest::readFile(work / "x" / "textures" / "real.png"), "\x89PNG\r\n\x1a\npng bytes");
  // The two left out are named, each once.
  EXPECT_NE(
      run.result.out.find("left out of the Ruzev archive:\n  /dev/zero\n  " + (work / "pictures").string() + "\n"),
      std::string::npos)
      << run.result.out;
}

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
