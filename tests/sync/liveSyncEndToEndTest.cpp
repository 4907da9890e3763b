// The example house synced from the host program into the real renderer process: Start, lights,
// scenes, view sync off and Stop, as a user runs them, and what the renderer then holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "documentTriangles.h"
#include "nimbFormatters.h"
#include "nimbRenderProcess.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "testSupport.h"

namespace {

const std::filesystem::path kHouse = std::filesystem::path(NIMB_EXAMPLES_DIR) / "house.json";

// What the document itself says the renderer should end up with.
struct Expected {
  int triangles = 0;
  std::set<std::string> bucketNodes;     // one per top group or layer of plain objects
  std::set<std::string> references;      // top-level block references
  std::set<std::string> definitions;     // definitions those references use
  std::set<std::string> texturedMaterials;
  int lights = 0;
  int namedViews = 0;
};

Expected readHouse() {
  Expected e;
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  EXPECT_TRUE(rhinodocfile::load(kHouse.string(), *doc, error)) << error;
  CRhinoObjectIterator it(*doc, CRhinoObjectIterator::normal_or_locked_objects,
                          CRhinoObjectIterator::active_and_reference_objects);
  for (CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) {
    e.triangles += nimbtest::documentTriangles(o);
    if (const auto* reference = CRhinoInstanceObject::Cast(o)) {
      e.references.insert(formatUuid(reference->Id()));
      e.definitions.insert(formatUuid(reference->InstanceDefinition()->Id()));
      continue;
    }
    const bool renderable = o->IsMeshable(ON::mesh_type::any_mesh) || nimbtest::hasCustomMeshes(o);
    if (!renderable) continue;
    const int group = o->Attributes().TopGroup();
    const CRhinoGroup* g = group != -1 ? doc->GroupTable()[group] : nullptr;
    e.bucketNodes.insert(formatUuid(g != nullptr && !g->IsHidden() ? g->Id()
                                                                   : doc->LayerTable()[o->Attributes().m_layer_index].Id()));
  }
  for (int i = 0; i < doc->LightTable().LightCount(); ++i) {
    const ON_Light& light = doc->LightTable()[i].Light();
    const bool renderable =
        light.IsPointLight() || light.IsSpotLight() || light.IsLinearLight() || light.IsRectangularLight();
    if (doc->LightTable()[i].IsActiveInDocument() && renderable) ++e.lights;
  }
  e.namedViews = nimbtest::namedViewCount(doc);
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
  return e;
}

// Triangles as the renderer shows them: every node begun complete, and each duplicate its
// source's.
int shownTriangles(const nlohmann::json& scene) {
  std::map<std::string, int> nodeTriangles;
  for (const auto& [name, node] : scene["nodes"].items()) {
    int n = 0;
    for (const auto& mesh : node.value("meshes", nlohmann::json::array())) n += mesh["indexCount"].get<int>() / 3;
    nodeTriangles[name] = n;
  }
  int shown = 0;
  for (const auto& [name, node] : scene["nodes"].items()) {
    if (node.contains("source")) {
      shown += nodeTriangles[node["source"].get<std::string>()];
    } else if (node["flag"].get<bool>()) {
      shown += nodeTriangles[name];
    }
  }
  return shown;
}

// The host on the example house with these lines, against a renderer process of its own.
struct HouseRun {
  nimbtest::RenderProcess renderer;
  nimbtest::TempDir logs;
  nimbtest::ProcessResult run;

  explicit HouseRun(const std::vector<std::string>& lines) {
    std::vector<std::string> argv{NIMB_TEST_HOST, "--plugin",  NIMB_TEST_MODULE, "--log-dir",
                                  logs.path().string(), "--doc", kHouse.string()};
    argv.insert(argv.end(), lines.begin(), lines.end());
    if (renderer.port() != 0) run = nimbtest::runProcess(argv, {{"NIMB_RENDER_PORT", std::to_string(renderer.port())}});
  }
  nlohmann::json scene() const { return nlohmann::json::parse(nimbtest::sceneText(renderer.port()))["scene"]; }
};

TEST(LiveSyncEndToEnd, HouseReachesTheRendererThroughTheCommands) {
  const HouseRun house({
       "NimbLiveSyncStart", "NimbLiveSyncSendLights", "NimbLiveSyncSendScenes", "NimbLiveSyncViewSyncOff",
       "NimbLiveSyncStop"});
  ASSERT_NE(house.renderer.port(), 0);
  const nimbtest::ProcessResult& run = house.run;
  ASSERT_EQ(run.exitCode, 0) << run.out;

  // Each command's own success line, in order; Start's is the one with a full stop.
  const std::string transcript = run.out;
  std::size_t at = 0;
  for (const char* command : {"NimbLiveSyncStart", "NimbLiveSyncSendLights", "NimbLiveSyncSendScenes",
                              "NimbLiveSyncViewSyncOff", "NimbLiveSyncStop"}) {
    at = transcript.find(std::string("Command: ") + command + "\n", at);
    ASSERT_NE(at, std::string::npos) << command << "\n" << transcript;
    const std::string line = std::string(command) == "NimbLiveSyncStart" ? "Nimb ZariRida: Success.\n"
                                                                         : "Nimb ZariRida: Success\n";
    EXPECT_EQ(transcript.compare(transcript.find('\n', at) + 1, line.size(), line), 0) << command << "\n" << transcript;
  }

  const nlohmann::json scene = house.scene();
  const Expected expected = readHouse();

  // Object and layer ids are made up at each load, so nodes are told apart by shape: duplicates
  // name their source, prototypes are begun with the flag false and named after their definition.
  std::size_t duplicates = 0;
  std::size_t wholeNodes = 0;
  std::set<std::string> prototypeDefinitions;
  for (const auto& [name, node] : scene["nodes"].items()) {
    if (node.contains("source")) {
      const std::string source = node["source"];
      ASSERT_TRUE(scene["nodes"].contains(source)) << source;
      EXPECT_FALSE(scene["nodes"][source]["flag"].get<bool>()) << source;
      ++duplicates;
    } else if (!node["flag"].get<bool>()) {
      prototypeDefinitions.insert(name.substr(0, name.find('/')));
    } else {
      ++wholeNodes;
    }
  }
  EXPECT_EQ(shownTriangles(scene), expected.triangles);
  // One node per bucket, and each reference either a duplicate or a whole node of its own.
  EXPECT_EQ(wholeNodes + duplicates, expected.bucketNodes.size() + expected.references.size());
  EXPECT_GE(wholeNodes, expected.bucketNodes.size());
  EXPECT_FALSE(prototypeDefinitions.empty());
  for (const std::string& definition : prototypeDefinitions) EXPECT_TRUE(expected.definitions.count(definition)) << definition;

  // Materials with their textures found beside the document.
  const std::string textures = (kHouse.parent_path() / "house_textures").lexically_normal().string();
  std::set<std::string> maps;
  for (const auto& [id, material] : scene["materials"].items()) {
    if (material["properties"].contains("Diffuse Map")) maps.insert(material["properties"]["Diffuse Map"]["value"]);
  }
  EXPECT_TRUE(maps.count(textures + "/brick.png")) << scene["materials"].dump();
  EXPECT_TRUE(maps.count(textures + "/wood.png")) << scene["materials"].dump();

  // The camera (an entity of kind 0), the lights and the scenes.
  EXPECT_TRUE(scene["entities"].contains("0")) << scene["entities"].dump();
  EXPECT_EQ(scene["entities"]["0"][""]["projection_mode"]["value"], 0);
  EXPECT_EQ(scene["lights"]["ids"].size(), static_cast<std::size_t>(expected.lights));
  EXPECT_EQ(scene["scenes"].size(), static_cast<std::size_t>(expected.namedViews));
  EXPECT_EQ(scene["ignoredOps"], 0);
}

// The other commands through the host: each prints its own line, and the refusals theirs.
TEST(LiveSyncEndToEnd, EveryCommandAnswersOnTheCommandLine) {
  const HouseRun house({
       "NimbLiveSyncVersion", "NimbLiveSyncViewSyncOn", "NimbLiveSyncStart", "NimbLiveSyncStart",
       "NimbLiveSyncLiveSyncOff", "NimbLiveSyncSendModel", "NimbLiveSyncLiveSyncOn", "NimbLiveSyncViewSyncOff",
       "NimbLiveSyncViewSyncOff", "NimbLiveSyncViewSyncOn", "NimbLiveSyncStop", "NimbLiveSyncStop"});
  ASSERT_NE(house.renderer.port(), 0);
  const nimbtest::ProcessResult& run = house.run;
  ASSERT_EQ(run.exitCode, 0) << run.out;
  std::vector<std::string> lines;
  for (const std::string& line : nimbtest::splitLines(run.out)) {
    if (line.rfind("Command: ", 0) == 0 || line.rfind("Nimb ZariRida: ", 0) == 0 || line.rfind("Nimb Zari Rida", 0) == 0)
      lines.push_back(line.substr(0, line.find(" (")));
  }
  const std::vector<std::string> expected = {
      "Nimb Zari Rida for Rhino 1.1.2.0005",  // loading
      "Command: NimbLiveSyncVersion", "Nimb Zari Rida for Rhino 1.1.2.0005",
      "Command: NimbLiveSyncViewSyncOn", "Nimb ZariRida: Not connected!",
      "Command: NimbLiveSyncStart", "Nimb ZariRida: Success.",
      "Command: NimbLiveSyncStart", "Nimb ZariRida: Connected!",
      "Command: NimbLiveSyncLiveSyncOff", "Nimb ZariRida: Success",
      "Command: NimbLiveSyncSendModel", "Nimb ZariRida: Success",
      "Command: NimbLiveSyncLiveSyncOn", "Nimb ZariRida: View sync on!", "Nimb ZariRida: Success",
      "Command: NimbLiveSyncViewSyncOff", "Nimb ZariRida: Success",
      "Command: NimbLiveSyncViewSyncOff", "Nimb ZariRida: View sync off!",
      "Command: NimbLiveSyncViewSyncOn", "Nimb ZariRida: Success",
      "Command: NimbLiveSyncStop", "Nimb ZariRida: Success",
      "Command: NimbLiveSyncStop", "Nimb ZariRida: Success"};
  EXPECT_EQ(lines, expected) << run.out;
}

// Edits made while live sync is on reach the renderer when the host is idle, without SendModel;
// closing the document ends the session.
TEST(LiveSyncEndToEnd, EditsGoOutWhenRhinoIsIdle) {
  const HouseRun house({
       "NimbLiveSyncStart", "Delete lamp", "AddBox crate Interior 0 0 0 1 1 1", "Idle 300", "Close",
       "NimbLiveSyncSendModel"});
  ASSERT_NE(house.renderer.port(), 0);
  const nimbtest::ProcessResult& run = house.run;
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const nlohmann::json scene = house.scene();

  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  ASSERT_TRUE(rhinodocfile::load(kHouse.string(), *doc, error)) << error;
  int lamp = 0;
  for (int i = 0; i < doc->ObjectCount(); ++i) {
    if (ON_String(doc->ObjectAt(i)->Attributes().m_name).str() == "lamp") lamp = nimbtest::documentTriangles(doc->ObjectAt(i));
  }
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
  ASSERT_GT(lamp, 0);
  EXPECT_EQ(shownTriangles(scene), readHouse().triangles - lamp + 12);  // a box is 12 triangles

  // Closing stopped the session: the SendModel after it is refused.
  EXPECT_NE(run.out.find("Command: NimbLiveSyncSendModel\nNimb ZariRida: Not connected!"), std::string::npos)
      << run.out;
  EXPECT_NE(nimbtest::readFile(house.logs.path() / "rhino.log").find("EXPORT_MODIFICATION"), std::string::npos);
}

}  // namespace
