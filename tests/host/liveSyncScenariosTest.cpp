// Live sync as a person uses it: the host at its prompt on the example house, edits typed between
// commands, the real renderer process on loopback. What reached the renderer is read from its
// scene and its account of each delivery.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "hostSession.h"
#include "largeBlocks.h"
#include "liveSyncScenario.h"
#include "nimbRenderProcess.h"
#include "nimbWire.h"
#include "testSupport.h"

namespace {

using nimbtest::scenario::heights;
using nimbtest::scenario::LiveSyncScenario;
using nimbtest::scenario::request;
using nlohmann::json;

const std::string kWindowPair = "7C000000-0000-4000-8000-000000000002";

TEST_F(LiveSyncScenario, AMovedObjectArrivesInItsBucketAndNothingElseIsSentAgain) {
  start();
  ASSERT_EQ(floorHeight(), 0.0);
  const std::size_t from = deliveryCount();
  run("Move floor 0 0 1");
  run("Idle 200");
  const json ops = opsSince(from);
  EXPECT_EQ(names(ops, "node").size(), 1u) << ops.dump();
  EXPECT_TRUE(names(ops, "delete").empty()) << ops.dump();
  EXPECT_TRUE(names(ops, "materialProperty", "id").empty()) << ops.dump();
  EXPECT_EQ(floorHeight(), 100.0) << "one metre up, in centimetres";
}

TEST_F(LiveSyncScenario, DeletedObjectsReferencesAndBlockPartsLeaveTheRenderer) {
  start();
  const json before = scene();
  std::size_t from = deliveryCount();
  run("Delete table");
  run("Delete \"side window\"");
  run("BlockDelete Window pane");
  run("Idle 200");
  const json ops = opsSince(from);
  const json after = scene();
  // The reference's node is gone for good (the other references are placed again: deleted and
  // duplicated anew); the container of the changed definition is sent again.
  std::set<std::string> gone;
  for (const auto& name : names(ops, "delete")) {
    if (!names(ops, "duplicate").count(name)) gone.insert(name);
  }
  EXPECT_EQ(gone.size(), 1u) << ops.dump();
  for (const auto& name : gone) EXPECT_FALSE(after["nodes"].contains(name)) << name;
  std::set<std::string> definitions;
  for (const auto& name : names(ops, "node")) definitions.insert(name.substr(0, name.find('/')));
  EXPECT_TRUE(definitions.count(kWindowPair)) << "the container of the changed definition" << ops.dump();
  // Fewer triangles everywhere the table or the pane were.
  EXPECT_LT(triangles(after), triangles(before));
}

TEST_F(LiveSyncScenario, ObjectsOnALayerThatIsOffStayOutOfTheRenderer) {
  start();
  const int shown = triangles(scene());
  // "ground" lies on "Site", which is off in the document: moving it must not bring it in.
  std::size_t from = deliveryCount();
  run("Move ground 0 0 1");
  run("Idle 200");
  EXPECT_TRUE(names(opsSince(from), "node").empty()) << opsSince(from).dump();
  EXPECT_EQ(triangles(scene()), shown);
  // Switching a layer off takes its objects out; switching it on brings them back.
  run("HideLayer Interior");
  run("Idle 200");
  const int hidden = triangles(scene());
  EXPECT_LT(hidden, shown);
  run("Move floor 0 0 1");
  run("Idle 200");
  EXPECT_EQ(triangles(scene()), hidden) << "an edit on the layer that is off";
  run("ShowLayer Interior");
  run("Idle 200");
  EXPECT_EQ(triangles(scene()), shown);
  EXPECT_EQ(floorHeight(), 100.0) << "the edit made while the layer was off";
}

// Of the geometry, only the nodes that hold the material's users go again: the porch step's
// bucket, the side window's node, and the prototypes of the block whose parts take it (a block
// goes again whole: every prototype of its definition, named "<definition>/<material>").
TEST_F(LiveSyncScenario, AChangedMaterialColourSendsThatMaterialAlone) {
  start();
  run("Idle 200");
  const json before = scene();
  std::set<std::string> users, definitions;
  for (const auto& [name, node] : before["nodes"].items()) {
    for (const auto& mesh : node.value("meshes", json::array())) {
      if (mesh["material"].get<std::string>().rfind("Plaster", 0) != 0) continue;
      const std::size_t slash = name.find('/');
      if (slash == std::string::npos) {
        users.insert(name);
      } else {
        definitions.insert(name.substr(0, slash));
      }
    }
  }
  ASSERT_EQ(users.size(), 2u) << before["nodes"].dump();
  ASSERT_EQ(definitions.size(), 1u) << before["nodes"].dump();
  for (const auto& [name, node] : before["nodes"].items()) {
    if (definitions.count(name.substr(0, name.find('/'))) != 0) users.insert(name);
  }
  const std::size_t from = deliveryCount();
  run("MaterialColor Plaster 255 0 0");
  run("Idle 200");
  const json ops = opsSince(from);
  std::set<std::string> materials = names(ops, "materialProperty", "id");
  ASSERT_EQ(materials.size(), 1u) << ops.dump();
  EXPECT_EQ(materials.begin()->rfind("Plaster", 0), 0u) << *materials.begin();
  EXPECT_EQ(names(ops, "node"), users) << ops.dump();
  EXPECT_EQ(scene()["materials"][*materials.begin()]["properties"]["Diffuse (Color)"]["value"], "#FF0000");
}

// A render material reaches an object through the document file (its own, or its layer's) or
// through an edit; either way the document finds the object by that material, so a change of the
// material sends the buckets of its users again and no other. Buckets are named after the
// objects' layers.
struct MaterialUsersCase {
  const char* name;
  const char* byObject;                  // the material the file gives "red by object"
  std::vector<std::string> beforeStart;  // edits before Start
};

void PrintTo(const MaterialUsersCase& c, std::ostream* out) { *out << c.name; }

const MaterialUsersCase kMaterialUsersCases[] = {
    {"GivenByTheFile", "Red", {}},
    {"GivenByAnEdit", "Blue", {"SetMaterial \"red by object\" Red"}},
};

class MaterialUsers : public LiveSyncScenario, public testing::WithParamInterface<MaterialUsersCase> {
 protected:
  void SetUp() override {
    json document = json::parse(R"({
      "units": "meters",
      "materials": [{"name": "Red", "id": "6C000000-0000-4000-8000-000000000001", "diffuse": [200, 0, 0]},
                    {"name": "Blue", "id": "6C000000-0000-4000-8000-000000000002", "diffuse": [0, 0, 200]}],
      "layers": [{"name": "Default", "id": "6C000000-0000-4000-8000-0000000000A0"},
                 {"name": "Red room", "id": "6C000000-0000-4000-8000-0000000000A1", "material": "Red"},
                 {"name": "Blue room", "id": "6C000000-0000-4000-8000-0000000000A2"},
                 {"name": "Store", "id": "6C000000-0000-4000-8000-0000000000A3"}],
      "objects": [
        {"name": "red by layer", "layer": "Red room", "mesh": {"box": {"min": [0, 0, 0], "max": [1, 1, 1]}}},
        {"name": "red by object", "layer": "Blue room", "materialSource": "object",
         "mesh": {"box": {"min": [2, 0, 0], "max": [3, 1, 1]}}},
        {"name": "blue", "layer": "Store", "materialSource": "object", "material": "Blue",
         "mesh": {"box": {"min": [4, 0, 0], "max": [5, 1, 1]}}}]})");
    document["objects"][1]["material"] = GetParam().byObject;
    nimbtest::writeFile(dir / "rooms.json", document.dump());
    launch((dir / "rooms.json").string());
  }
};

TEST_P(MaterialUsers, AChangedMaterialSendsTheBucketsOfItsUsers) {
  for (const std::string& edit : GetParam().beforeStart) run(edit);
  start();
  const std::size_t from = deliveryCount();
  run("MaterialColor Red 0 200 0");
  run("Idle 200");
  const json ops = opsSince(from);
  const std::set<std::string> materials = names(ops, "materialProperty", "id");
  ASSERT_EQ(materials.size(), 1u) << ops.dump();
  EXPECT_EQ(materials.begin()->rfind("Red", 0), 0u) << *materials.begin();
  EXPECT_EQ(names(ops, "node"),
            (std::set<std::string>{"6C000000-0000-4000-8000-0000000000A1", "6C000000-0000-4000-8000-0000000000A2"}))
      << ops.dump();
}

INSTANTIATE_TEST_SUITE_P(LiveSync, MaterialUsers, testing::ValuesIn(kMaterialUsersCases),
                         [](const testing::TestParamInfo<MaterialUsersCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(LiveSyncScenario, WithLiveSyncOffEditsArriveOnlyWithSendModel) {
  start();
  run("NimbLiveSyncLiveSyncOff");
  const std::size_t from = deliveryCount();
  run("Move floor 0 0 1");
  run("Idle 200");
  EXPECT_TRUE(names(opsSince(from), "node").empty());
  EXPECT_EQ(floorHeight(), 0.0);
  run("NimbLiveSyncSendModel");
  EXPECT_EQ(floorHeight(), 100.0);
}

TEST_F(LiveSyncScenario, TheRenderersCameraFollowsTheViewWhileViewSyncIsOn) {
  start();
  auto cameraPosition = [&] {
    const json t = scene()["entities"]["0"][""]["transform"]["value"];
    return std::vector<double>{t[0].get<double>(), t[1].get<double>(), t[2].get<double>()};
  };
  // A view change within 17 ms of the last send is dropped; a person moves the camera later.
  run("Idle 50");
  run("Camera 20 -30 10 4 3 1");
  run("Idle 200");
  // Renderer axes: X and Y swapped, centimetres.
  EXPECT_EQ(cameraPosition(), (std::vector<double>{-3000, 2000, 1000}));
  run("NimbLiveSyncViewSyncOff");
  run("Camera 30 -40 10 4 3 1");
  run("Idle 200");
  EXPECT_EQ(cameraPosition(), (std::vector<double>{-3000, 2000, 1000}));
  // Switched on again, the next change is followed.
  run("NimbLiveSyncViewSyncOn");
  run("Camera 40 -50 10 4 3 1");
  run("Idle 200");
  EXPECT_EQ(cameraPosition(), (std::vector<double>{-5000, 4000, 1000}));
}

TEST_F(LiveSyncScenario, ABusyRendererIsWaitedForAndADeadOneEndsTheSessionOnce) {
  start();
  // Busy at the next idle: the push waits for the renderer, then follows.
  ASSERT_TRUE(request(renderer->port(), {{"type", "control"}, {"state", 10}}).value("ok", false));
  const std::size_t from = deliveryCount();
  host->type("Move floor 0 0 1\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_TRUE(names(opsSince(from), "node").empty()) << "nothing is pushed while the renderer is busy";
  ASSERT_TRUE(request(renderer->port(), {{"type", "control"}, {"state", 0}}).value("ok", false));
  ASSERT_TRUE(host->readUntil("Command: ")) << host->output();
  EXPECT_EQ(floorHeight(), 100.0);

  // The renderer dies: at the next idle with changes, one deferred stop and one message.
  const int port = renderer->port();
  renderer->kill();
  const std::size_t mark = host->output().size();
  run("Move floor 0 0 1");
  run("Idle 200");
  run("Idle 100");
  EXPECT_EQ(boxLines(host->outputSince(mark)), 1) << host->outputSince(mark);

  // The host keeps running and a later Start works again.
  renderer = std::make_unique<nimbtest::RenderProcess>(std::vector<std::string>{"--port", std::to_string(port)});
  ASSERT_EQ(renderer->port(), port);
  start();
  EXPECT_EQ(floorHeight(), 200.0);
}

// The renderer process dies while a push's nodes are on their way: the user is told once, in
// their language, the host goes on, and a later Start brings a new renderer the whole current
// model, the edit whose push was cut included.
struct LostRendererCase {
  const char* name;
  std::vector<std::string> hostArguments;
  const char* message;  // the box the user sees
};
void PrintTo(const LostRendererCase& c, std::ostream* out) { *out << c.name; }

class RendererKilledMidPush : public LiveSyncScenario, public testing::WithParamInterface<LostRendererCase> {
 protected:
  static constexpr int kSide = 300;  // vertices along each side of the terrain
  // The renderer reads this much of the terrain's push, then dies.
  static constexpr int kDieAfterBytes = 64 * 1024;

  // The example house and a dense terrain: the terrain's push is a delta line of several
  // megabytes, more than the loopback buffers hold, so the library is still writing it when the
  // renderer closes the socket.
  void SetUp() override {
    json doc = json::parse(nimbtest::readFile(NIMB_EXAMPLES_DIR "/house.json"));
    json vertices = json::array(), faces = json::array();
    for (int i = 0; i < kSide; ++i) {
      for (int j = 0; j < kSide; ++j) vertices.push_back({-20 + i * 0.1371, -20 + j * 0.1293, 0.0});
    }
    for (int i = 0; i + 1 < kSide; ++i) {
      for (int j = 0; j + 1 < kSide; ++j) {
        const int a = i * kSide + j;
        faces.push_back({a, a + kSide, a + kSide + 1, a + 1});
      }
    }
    doc["objects"].push_back({{"name", "terrain"},
                              {"type", "mesh"},
                              {"layer", "Default"},
                              {"mesh", {{"vertices", vertices}, {"faces", faces}}}});
    nimbtest::writeFile(dir / "house.json", doc.dump());
    std::filesystem::create_directory_symlink(NIMB_EXAMPLES_DIR "/house_textures", dir / "house_textures");
    launch((dir / "house.json").string(), GetParam().hostArguments);
  }
  // The heights of the terrain's vertices as the renderer holds them (empty: no terrain).
  std::set<double> terrainHeights() {
    const json s = scene();
    for (const auto& [name, node] : s["nodes"].items()) {
      for (const auto& mesh : node.value("meshes", json::array())) {
        if (mesh["vertexCount"] == kSide * kSide) return heights(mesh);
      }
    }
    return {};
  }
};

TEST_P(RendererKilledMidPush, TheUserIsToldOnceAndALaterStartBringsTheWholeModel) {
  start();
  ASSERT_EQ(terrainHeights(), std::set<double>{0.0});
  const int port = renderer->port();
  ASSERT_TRUE(request(port, {{"type", "control"}, {"dieDuringDelta", kDieAfterBytes}}).value("ok", false));

  // The push is cut: the user hears of it at once, not at some later edit.
  std::size_t mark = host->output().size();
  run("Move terrain 0 0 1");
  run("Idle 200");
  std::string said = host->outputSince(mark);
  EXPECT_EQ(boxLines(said), 1) << said;
  EXPECT_EQ(count(said, GetParam().message), 1u) << said;
  EXPECT_EQ(said.find("Success."), std::string::npos) << said;

  // Further edits meet a session that has ended: nothing more is tried, nothing more is said.
  mark = host->output().size();
  run("Move floor 0 0 1");
  run("Idle 200");
  run("Move floor 0 0 1");
  run("Idle 200");
  said = host->outputSince(mark);
  EXPECT_EQ(boxLines(said), 0) << said;

  // A renderer started again on the same port hears nothing until the user starts again; Start
  // brings it the whole model as the document holds it now.
  renderer.reset();  // the dead one's process is collected first
  renderer = std::make_unique<nimbtest::RenderProcess>(std::vector<std::string>{"--port", std::to_string(port)});
  ASSERT_EQ(renderer->port(), port);
  run("Idle 200");
  EXPECT_EQ(deliveryCount(), 0u);
  start();
  EXPECT_EQ(terrainHeights(), std::set<double>{100.0}) << "the edit whose push was cut";
  EXPECT_EQ(floorHeight(), 200.0);
  EXPECT_EQ(boxLines(host->outputSince(mark)), 0) << host->outputSince(mark);

  // The host was never stuck: it ends cleanly when asked.
  host->type("Exit\n");
  EXPECT_EQ(host->exitCode(), 0) << host->output();
  host.reset();
}

INSTANTIATE_TEST_SUITE_P(Languages, RendererKilledMidPush,
                         testing::Values(LostRendererCase{"English", {}, "The Nimb Render is not opening"},
                                         LostRendererCase{"Chinese", {"--lang", "0x0804"}, "未开启Nimb渲染器"}),
                         [](const testing::TestParamInfo<LostRendererCase>& info) {
                           return std::string(info.param.name);
                         });

// A document of many boxes, a thousand to a layer: its first push is a few megabytes, each node of
// it (a bucket of a hundred boxes) about two hundred kilobytes.
json manyBoxes(int count) {
  json doc{{"units", "meters"},
           {"layers", json::array()},
           {"objects", json::array()},
           {"view", {{"location", {-50, -50, 40}}, {"target", {20, 20, 0}}, {"width", 640}, {"height", 480}}}};
  for (int i = 0; i < count; ++i) {
    if (i % 1000 == 0) doc["layers"].push_back({{"name", "Boxes " + std::to_string(i / 1000)}});
    const double x = 2.0 * (i % 40), y = 2.0 * (i / 40);
    doc["objects"].push_back({{"name", "box " + std::to_string(i)},
                              {"type", "brep"},
                              {"layer", "Boxes " + std::to_string(i / 1000)},
                              {"meshes", {{{"box", {{"min", {x, y, 0}}, {"max", {x + 1, y + 1, 1}}}}}}}});
  }
  return doc;
}

// The host at its prompt on many boxes, for pushes bigger than one message the renderer takes, a
// renderer slower than the time the connection is given, and a connection the renderer drops.
class ManyBoxesScenario : public LiveSyncScenario {
 protected:
  static constexpr int kBoxes = 2000;
  void SetUp() override {}
  void launchBoxes(const std::vector<std::string>& hostArguments, const std::vector<std::string>& rendererArguments,
                   const std::map<std::string, std::string>& hostEnvironment = {}) {
    nimbtest::writeFile(dir / "boxes.json", manyBoxes(kBoxes).dump());
    launch((dir / "boxes.json").string(), hostArguments, rendererArguments, hostEnvironment);
  }
  // The highest point the renderer holds, in centimetres (the boxes stand 1 m high).
  double top() {
    double z = 0;
    const json s = scene();
    for (const auto& [name, node] : s["nodes"].items()) {
      for (const auto& mesh : node.value("meshes", json::array())) {
        for (double h : heights(mesh)) z = std::max(z, h);
      }
    }
    return z;
  }
};

// Either the renderer takes messages of at most a megabyte, a few times less than the first push,
// or the connection gives it 300 ms and it stands still for a second and a half at every delta,
// the first push's and an edit's among them.
struct LongPushCase {
  const char* name;
  std::vector<std::string> rendererArguments;
  std::map<std::string, std::string> hostEnvironment;
  int stallMs;
};
void PrintTo(const LongPushCase& c, std::ostream* out) { *out << c.name; }

// Nothing is lost and the user is not told the renderer is not open.
class LongPushes : public ManyBoxesScenario, public testing::WithParamInterface<LongPushCase> {};

TEST_P(LongPushes, EveryPushArrivesWholeAndNothingFalseIsSaid) {
  launchBoxes({}, GetParam().rendererArguments, GetParam().hostEnvironment);
  const json stall{{"type", "control"}, {"stallDeltaMs", GetParam().stallMs}};
  ASSERT_TRUE(request(renderer->port(), stall).value("ok", false));
  const std::size_t mark = host->output().size();
  start();
  run("Idle 200");
  EXPECT_EQ(boxLines(host->outputSince(mark)), 0) << host->outputSince(mark);
  EXPECT_EQ(triangles(scene()), 12 * kBoxes);
  // The session goes on.
  run("Move \"box 7\" 0 0 1");
  run("Idle 200");
  EXPECT_EQ(boxLines(host->outputSince(mark)), 0) << host->outputSince(mark);
  EXPECT_EQ(triangles(scene()), 12 * kBoxes);
  EXPECT_EQ(top(), 200.0) << "the box moved up";
  ASSERT_TRUE(request(renderer->port(), {{"type", "control"}, {"stallDeltaMs", 0}}).value("ok", false));
}

INSTANTIATE_TEST_SUITE_P(
    Renderers, LongPushes,
    testing::Values(LongPushCase{"BiggerThanAMessage", {"--max-line-bytes", std::to_string(1 << 20)}, {}, 0},
                    LongPushCase{"SlowerThanTheConnectionsTime", {}, {{"NIMB_RENDER_TIMEOUT_MS", "300"}}, 1500}),
    [](const testing::TestParamInfo<LongPushCase>& info) { return std::string(info.param.name); });

// The renderer drops the connection (a node bigger than any message it takes) and goes on
// running: the user is told the link to it was lost, not that it is not open.
struct DroppedConnectionCase {
  const char* name;
  std::vector<std::string> hostArguments;
  const char* message;
};
void PrintTo(const DroppedConnectionCase& c, std::ostream* out) { *out << c.name; }

class DroppedConnection : public ManyBoxesScenario, public testing::WithParamInterface<DroppedConnectionCase> {};

TEST_P(DroppedConnection, TheUserIsToldTheLinkWasLost) {
  launchBoxes(GetParam().hostArguments, {"--max-line-bytes", std::to_string(64 << 10)});
  const std::size_t mark = host->output().size();
  start();
  run("Idle 200");
  const std::string said = host->outputSince(mark);
  EXPECT_EQ(boxLines(said), 1) << said;
  EXPECT_EQ(count(said, GetParam().message), 1u) << said;
  EXPECT_EQ(count(said, "The Nimb Render is not opening"), 0u) << said;
  EXPECT_EQ(count(said, "未开启Nimb渲染器"), 0u) << said;
  // The session has ended: edits go nowhere and nothing more is said.
  const std::size_t after = host->output().size();
  run("Move \"box 7\" 0 0 1");
  run("Idle 200");
  EXPECT_EQ(boxLines(host->outputSince(after)), 0) << host->outputSince(after);
}

INSTANTIATE_TEST_SUITE_P(
    Languages, DroppedConnection,
    testing::Values(
        DroppedConnectionCase{"English", {}, "NimbThe model association with the Nimb Render has been broken"},
        DroppedConnectionCase{"Chinese", {"--lang", "0x0804"}, "与Nimb渲染器的模型关联已断开"}),
    [](const testing::TestParamInfo<DroppedConnectionCase>& info) { return std::string(info.param.name); });

// What the innermost block of nestedBlocks holds: the box "leaf", the curve "leaf", or the box
// "leaf" on the layer "Extra", which is off.
enum class Leaf { kBox, kCurve, kBoxOnALayerThatIsOff };

// A floor box and one reference "tower" to B<levels-1>, or, `insideTop`, to the block "Top" that
// holds the box "roof" beside the reference "nest" to B<levels-1>: each block B<k> holds `perLevel`
// references to B<k-1> ("a<k>", "b<k>", then "r<k>_<j>"), B0 holds the leaf and, when asked, the box
// "extra" on the layer "Extra", which is off. B<k> places perLevel^k leaves (twice that with "extra"
// shown).
json nestedBlocks(int levels, bool extra = false, int perLevel = 2, Leaf leaf = Leaf::kBox, bool insideTop = false) {
  auto box = [](const std::string& name, double x, double z) {
    return json{{"name", name}, {"mesh", {{"box", {{"min", {x, 0, z}}, {"max", {x + 1, 1, z + 1}}}}}}};
  };
  auto reference = [](const std::string& name, const std::string& block, double x) {
    return json{{"name", name}, {"type", "instance"}, {"block", block}, {"translate", {x, 0, 0}}};
  };
  json innermost = leaf == Leaf::kCurve ? json{{"name", "leaf"}, {"type", "curve"}} : box("leaf", 0, 0);
  if (leaf == Leaf::kBoxOnALayerThatIsOff) innermost["layer"] = "Extra";
  json inner = {{"name", "B0"}, {"objects", json::array({innermost})}};
  if (extra) {
    json shown = box("extra", 2, 0);
    shown["layer"] = "Extra";
    inner["objects"].push_back(shown);
  }
  json blocks = json::array({inner});
  for (int k = 1; k < levels; ++k) {
    const std::string below = "B" + std::to_string(k - 1), level = std::to_string(k);
    json references = json::array();
    for (int j = 0; j < perLevel; ++j) {
      const std::string name = j == 0 ? "a" + level : j == 1 ? "b" + level : "r" + level + "_" + std::to_string(j);
      references.push_back(reference(name, below, j * std::ldexp(4.0, k)));
    }
    blocks.push_back({{"name", "B" + level}, {"objects", references}});
  }
  json doc =
      json::parse(R"({"units": "meters", "layers": [{"name": "Default"}, {"name": "Extra", "visible": false}]})");
  const std::string outermost = "B" + std::to_string(levels - 1);
  if (insideTop) {
    blocks.push_back({{"name", "Top"}, {"objects", json::array({box("roof", 0, 5), reference("nest", outermost, 0)})}});
  }
  doc["blocks"] = blocks;
  doc["objects"] = json::array({box("floor", 0, -1), reference("tower", insideTop ? "Top" : outermost, 0)});
  return doc;
}

class NestedBlocksScenario : public LiveSyncScenario {
 protected:
  void SetUp() override {}
  void launchNested(int levels, bool extra, const std::vector<std::string>& hostArguments, int perLevel = 2,
                    Leaf leaf = Leaf::kBox, bool insideTop = false) {
    nimbtest::writeFile(dir / "nested.json", nestedBlocks(levels, extra, perLevel, leaf, insideTop).dump());
    launch((dir / "nested.json").string(), hostArguments);
  }
};

// Start on a block that multiplies at every level: the push leaves the block out at once and says
// so (in English, whatever the language of the boxes) instead of sending every copy of the
// innermost box (2^39 of them for 40 levels of two, 10^10 for 10 levels of ten), or walking every
// copy of an innermost block that sends nothing (a curve, or a box on a layer that is off: 2^39
// visits, which used to run without end); the session goes on, and a change that brings the block
// within the bound sends it. A lower bound the user set refuses a block the machine could hold, and
// the line names the setting.
struct PastTheLimitCase {
  const char* name;
  int levels;
  int perLevel;
  std::vector<std::string> hostArguments;
  std::string message;        // printed once by Start
  std::string ending;         // and the end of its line
  int trianglesAfterHalving;  // once the outermost block has lost one of its references
  Leaf leaf = Leaf::kBox;
  bool insideTop = false;
};
void PrintTo(const PastTheLimitCase& c, std::ostream* out) { *out << c.name; }

class BlocksPastTheLimit : public NestedBlocksScenario, public testing::WithParamInterface<PastTheLimitCase> {};

TEST_P(BlocksPastTheLimit, StartLeavesTheBlockOutAndTheSessionGoesOn) {
  const PastTheLimitCase& c = GetParam();
  launchNested(c.levels, false, c.hostArguments, c.perLevel, c.leaf, c.insideTop);
  const std::size_t mark = host->output().size();
  start();
  const std::string said = host->outputSince(mark);
  const std::size_t line = said.find(c.message);
  ASSERT_NE(line, std::string::npos) << said;
  // The line ends there: nothing follows it, in no language.
  const std::size_t end = said.find(c.ending, line);
  ASSERT_NE(end, std::string::npos) << said;
  EXPECT_EQ(said.find_first_of("\r\n", line), end + c.ending.size()) << said;
  EXPECT_EQ(count(said, "Nimb ZariRida: The block "), 1u) << said;
  EXPECT_EQ(triangles(scene()), 12) << "the floor alone";
  // Live sync goes on.
  std::size_t from = deliveryCount();
  run("Move floor 0 0 1");
  run("Idle 200");
  EXPECT_EQ(names(opsSince(from), "node").size(), 1u) << opsSince(from).dump();
  EXPECT_EQ(triangles(scene()), 12);
  // The outermost block loses a reference.
  const std::string top = std::to_string(c.levels - 1);
  run("BlockDelete B" + top + " b" + top);
  run("Idle 200");
  EXPECT_EQ(triangles(scene()), c.trianglesAfterHalving);
}

// The line of a block the machine cannot hold, up to the memory it can give, and its end.
const std::string kMachineRefusalEnding =
    " GB this computer can give (half of its memory). Place fewer copies of the blocks nested in it to send it.";
std::string machineRefusal(const std::string& block) {
  return "Nimb ZariRida: The block \"" + block +
         "\" was not sent to Nimb Render: with the blocks nested in it placed out, its meshes would need more than "
         "the ";
}
// The line of a block whose walk would look at more objects than about a minute allows.
std::string walkRefusal(const std::string& block, std::uint64_t visits) {
  return "Nimb ZariRida: The block \"" + block +
         "\" was not sent to Nimb Render: with the blocks nested in it placed out, it has " + std::to_string(visits) +
         " objects to go through";
}
const std::string kWalkRefusalEnding =
    " (hidden ones and ones without meshes included), more than the 100000000 that can be gone through in about a "
    "minute. Place fewer copies of the blocks nested in it to send it.";
// Top's two members and B39's 3 x 2^39 - 2.
constexpr std::uint64_t kFortyLevelsVisits = 3 * (std::uint64_t{1} << 39);

INSTANTIATE_TEST_SUITE_P(
    Limits, BlocksPastTheLimit,
    testing::Values(
        // Still 2^38 boxes once halved.
        PastTheLimitCase{"FortyLevelsOfTwo", 40, 2, {}, machineRefusal("B39"), kMachineRefusalEnding, 12},
        // 10^10 boxes; 9 x 10^9 once one reference is gone.
        PastTheLimitCase{"TenLevelsOfTen", 11, 10, {}, machineRefusal("B10"), kMachineRefusalEnding, 12},
        // A box beside 40 levels of two over a curve, or over a box on a layer that is off: nothing to
        // send down there, 2^39 leaves to look at; still 2^38 once halved.
        PastTheLimitCase{"FortyLevelsOfTwoOverACurve",
                         40,
                         2,
                         {},
                         walkRefusal("Top", kFortyLevelsVisits),
                         kWalkRefusalEnding,
                         12,
                         Leaf::kCurve,
                         true},
        PastTheLimitCase{"FortyLevelsOfTwoOverABoxOnALayerThatIsOff",
                         40,
                         2,
                         {},
                         walkRefusal("Top", kFortyLevelsVisits),
                         kWalkRefusalEnding,
                         12,
                         Leaf::kBoxOnALayerThatIsOff,
                         true},
        // 32 boxes, 20 allowed; halved they are 16: sent. The line stays English in Chinese.
        PastTheLimitCase{"ALimitSetByTheUserInChinese",
                         6,
                         2,
                         {"--setting", "Blocks/MaxObjects=20", "--lang", "0x0804"},
                         "Nimb ZariRida: The block \"B5\" was not sent to Nimb Render: with the blocks nested in it "
                         "placed out, it holds 32 objects, more than the 20 that the setting \"Blocks\" / "
                         "\"MaxObjects\" allows.",
                         " Raise or clear the setting to send it.",
                         12 + 16 * 12}),
    [](const testing::TestParamInfo<PastTheLimitCase>& info) { return std::string(info.param.name); });

// The refusal line says to raise or clear the setting: done while Rhino runs, the next push sends the
// block, though nothing of it changed.
TEST_F(NestedBlocksScenario, ABlockRefusedByTheSettingIsSentOnceTheSettingIsRaised) {
  launchNested(6, false, {"--setting", "Blocks/MaxObjects=20"});  // 32 leaves
  start();
  EXPECT_EQ(triangles(scene()), 12) << "the floor alone";
  const std::size_t mark = host->output().size();
  run("Setting Blocks/MaxObjects=32");
  run("Move floor 0 0 1");
  run("Idle 200");
  EXPECT_EQ(triangles(scene()), 12 + 32 * 12);
  EXPECT_EQ(count(host->outputSince(mark), "The block"), 0u) << host->outputSince(mark);
}

// A block that grows past the user's limit after it was sent (a layer of its content switched on)
// leaves the renderer whole, and comes back when the layer goes off again.
TEST_F(NestedBlocksScenario, ABlockThatGrowsPastTheLimitLeavesTheRenderer) {
  launchNested(6, true, {"--setting", "Blocks/MaxObjects=40"});
  start();
  const int sent = 12 + 32 * 12;  // 32 leaves
  EXPECT_EQ(triangles(scene()), sent);
  const std::size_t mark = host->output().size();
  run("ShowLayer Extra");  // 64 objects
  run("Idle 200");
  EXPECT_EQ(count(host->outputSince(mark), "The block \"B5\" was not sent"), 1u) << host->outputSince(mark);
  EXPECT_EQ(triangles(scene()), 12);
  const json shown = scene();
  for (const auto& [name, node] : shown["nodes"].items()) EXPECT_FALSE(node.contains("source")) << name;
  run("HideLayer Extra");
  run("Idle 200");
  EXPECT_EQ(triangles(scene()), sent);
}

// Blocks of ordinary models, large but not multiplying past the machine (largeBlocks.h): a facade
// placing one window block 600 times, the window made of 200 boxes (one level of nesting; 120,600
// objects and 1,440,000 triangles on a full walk), and a block of 200,000 triangles without
// nesting. Start sends each whole: the renderer shows every triangle the document places.
// The triangles the document places out, read from the file alone: a box is 12, a face of three
// corners 1 and of four 2; a reference adds its block's, each block counted once.
long long placedTriangles(const json& document) {
  std::map<std::string, const json*> blocks;
  for (const auto& block : document["blocks"]) blocks[block["name"]] = &block;
  std::map<std::string, long long> known;
  std::function<long long(const json&)> objectTriangles = [&](const json& object) -> long long {
    if (object.value("type", "") == "instance") {
      const std::string name = object["block"];
      if (!known.count(name)) {
        long long n = 0;
        for (const auto& member : (*blocks.at(name))["objects"]) n += objectTriangles(member);
        known[name] = n;
      }
      return known[name];
    }
    if (!object.contains("mesh")) return 0;
    const json& mesh = object["mesh"];
    if (mesh.contains("box")) return 12;
    long long n = 0;
    for (const auto& face : mesh["faces"]) n += face.size() == 4 ? 2 : 1;
    return n;
  };
  long long n = 0;
  for (const auto& object : document["objects"]) n += objectTriangles(object);
  return n;
}

class LargeBlocksScenario : public LiveSyncScenario {
 protected:
  void SetUp() override {}
  // Starts live sync on the document with a renderer that can draw, and answers the triangles the
  // renderer shows (duplicates with their source's meshes), asked of its drawing: the scene itself
  // would travel as several hundred megabytes of text.
  long long startAndCountShown(const json& document) {
    nimbtest::writeFile(dir / "large.json", document.dump());
    launch((dir / "large.json").string(), {}, {"--picture", (dir / "shown.png").string(), "--picture-size", "32x32"});
    if (HasFatalFailure()) return -1;
    const std::size_t mark = host->output().size();
    // A generous bound that only catches a hang.
    EXPECT_TRUE(host->run("NimbLiveSyncStart", 300)) << host->output();
    const std::string said = host->outputSince(mark);
    EXPECT_NE(said.find("Success."), std::string::npos) << said;
    EXPECT_EQ(said.find("was not sent"), std::string::npos) << said;
    // As generous, for the drawing of well over a million triangles.
    const json drawn = request(renderer->port(), json{{"type", "picture"}, {"width", 32}, {"height", 32}}, 300000);
    return drawn.value("triangles", -1LL);
  }
};

TEST_F(LargeBlocksScenario, AFacadeOfNestedWindowsIsSentWhole) {
  const json document = nimbtest::facadeDocument(600, 200);
  ASSERT_EQ(placedTriangles(document), 1440000);
  EXPECT_EQ(startAndCountShown(document), placedTriangles(document));
}

// A tower of 20 floors of 30 windows of 20 boxes (two levels of nesting, 12,000 boxes), and a block
// of 100,000 boxes three levels deep whose boxes are surfaces not meshed yet: the workers mesh them,
// the block is sized by those meshes and sent whole.
TEST_F(LargeBlocksScenario, ATowerOfTwoLevelsIsSentWhole) {
  const json document = nimbtest::nestedBoxesDocument({20, 30, 20});
  ASSERT_EQ(placedTriangles(document), 12000 * 12);
  EXPECT_EQ(startAndCountShown(document), placedTriangles(document));
}

TEST_F(LargeBlocksScenario, ABlockOf100000SurfacesThreeLevelsDeepIsMeshedAndSentWhole) {
  const json document = nimbtest::nestedBoxesDocument({100, 10, 10, 10}, true);
  ASSERT_EQ(placedTriangles(document), 100000 * 12);
  EXPECT_EQ(startAndCountShown(document), placedTriangles(document));
}

TEST_F(LargeBlocksScenario, AFlatBlockOf200000MembersIsSentWhole) {
  const json document = nimbtest::flatBlockDocument(200000);
  ASSERT_EQ(placedTriangles(document), 200000);
  EXPECT_EQ(startAndCountShown(document), placedTriangles(document));
}

// Block content on a layer below a layer that is off is hidden, as the objects beside the block
// are, whether the layer above was off at Start or is switched off later.
TEST_F(NestedBlocksScenario, BlockContentBelowALayerThatIsOffStaysOutOfTheRenderer) {
  const json document = json::parse(R"({
    "units": "meters",
    "layers": [{"name": "Default"}, {"name": "Attic", "visible": false}, {"name": "Loft", "parent": "Attic"}],
    "blocks": [{"name": "Crate", "objects": [
      {"name": "base", "mesh": {"box": {"min": [0, 0, 0], "max": [1, 1, 1]}}},
      {"name": "lid", "layer": "Loft", "mesh": {"box": {"min": [0, 0, 1], "max": [1, 1, 2]}}}]}],
    "objects": [{"name": "crate", "type": "instance", "block": "Crate", "translate": [5, 0, 0]},
                {"name": "stool", "layer": "Loft", "mesh": {"box": {"min": [3, 0, 0], "max": [4, 1, 1]}}}]})");
  nimbtest::writeFile(dir / "crate.json", document.dump());
  launch((dir / "crate.json").string());
  start();
  EXPECT_EQ(triangles(scene()), 12) << "the base alone";
  run("ShowLayer Attic");
  run("Idle 200");
  EXPECT_EQ(triangles(scene()), 36) << "base, lid and stool";
  run("HideLayer Attic");
  run("Idle 200");
  EXPECT_EQ(triangles(scene()), 12) << "the base alone again";
}

TEST_F(LiveSyncScenario, ClosingTheDocumentEndsTheSessionWithItsStatistics) {
  start();
  run("Close");
  std::vector<json> events;
  for (const auto& line : nimbtest::splitLines(nimbtest::readFile(dir / "statlib.jsonl"))) {
    const json call = json::parse(line);
    if (call.value("call", "") == "ReportGA") events.push_back(call);
  }
  std::size_t statistics = events.size();
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i]["event"] == "S_statistics") statistics = i;
  }
  ASSERT_LT(statistics, events.size()) << "no statistics event";
  std::map<std::string, std::string> properties;
  for (const auto& p : events[statistics]["params"])
    properties[p[0]] = p[1].is_string() ? p[1].get<std::string>() : p[1].dump();
  EXPECT_TRUE(properties.count("mesh_number"));
  EXPECT_TRUE(properties.count("instance_number"));
  EXPECT_EQ(properties["light_number"], "0") << "lights were never sent";
  EXPECT_NE(properties["mesh_number"], "0");
  // Then the session stops.
  ASSERT_LT(statistics + 1, events.size());
  EXPECT_EQ(events[statistics + 1]["event"], "S_start");
  EXPECT_NE(events[statistics + 1].dump().find("stop"), std::string::npos) << events[statistics + 1].dump();
}

}  // namespace

namespace {

// The example session of the README's first command runs cleanly and leaves its marks.
TEST(LiveSyncExample, TheExampleSessionRunsAndTheRendererHoldsItsEdits) {
  nimbtest::RenderProcess renderer;
  ASSERT_NE(renderer.port(), 0);
  nimbtest::TempDir logs;
  const nimbtest::ProcessResult run =
      nimbtest::runProcess({NIMB_TEST_HOST, "--plugin", NIMB_TEST_MODULE, "--log-dir", logs.path().string(), "--doc",
                            NIMB_EXAMPLES_DIR "/house.json", "--script", NIMB_EXAMPLES_DIR "/live-sync.txt"},
                           {{"NIMB_RENDER_PORT", std::to_string(renderer.port())}});
  ASSERT_EQ(run.exitCode, 0) << run.out;
  EXPECT_EQ(run.out.find("Box: "), std::string::npos) << run.out;
  const json scene = json::parse(nimbtest::sceneText(renderer.port()))["scene"];
  EXPECT_EQ(scene["lights"]["ids"].size(), 3u);
  EXPECT_EQ(scene["scenes"].size(), 2u);
  const json t = scene["entities"]["0"][""]["transform"]["value"];
  EXPECT_EQ((std::vector<double>{t[0], t[1], t[2]}), (std::vector<double>{-1200, 1500, 900}));
  // The new bench: one more mesh of twelve triangles somewhere, four corners at 45 cm.
  bool bench = false;
  for (const auto& [name, node] : scene["nodes"].items()) {
    for (const auto& mesh : node.value("meshes", json::array())) {
      bench = bench || (mesh["indexCount"] == 36 && heights(mesh) == std::set<double>{0, 45});
    }
  }
  EXPECT_TRUE(bench) << scene["nodes"].dump();
}

}  // namespace
