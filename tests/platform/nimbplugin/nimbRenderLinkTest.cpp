// The renderer library against a real nimb-render process: linking, starting it, the mesh-sync
// client, the renderer's state, and what a send delivers.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"
#include "nimbRenderProcess.h"

namespace {

using nlohmann::json;

json scene(int port) {
  auto reply = json::parse(nimbtest::sceneText(port));
  return reply.at("scene");
}

void control(const json& request) {
  json r = request;
  r["type"] = "control";
  auto reply = nimbrecorder::rendererRequest(r.dump());
  ASSERT_TRUE(reply.has_value());
  ASSERT_TRUE(json::parse(*reply).value("ok", false)) << *reply;
}

class LinkedRenderer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(renderer_.port(), 0) << "nimb-render did not start";
    nimbrecorder::reset();
    nimbrecorder::useRenderer(renderer_.port());
  }
  void TearDown() override { nimbrecorder::reset(); }

  void connect() {
    ASSERT_EQ(StartLinkNimbRender(L"/models/house.3dm"), 0);
    ASSERT_EQ(NimbInitMeshSyncClient("127.0.0.1", 1234, 90000, "rhino"), 0);
  }

  nimbtest::RenderProcess renderer_{{"--version", "2.8.1.3", "--metadata", R"({"metadata":"{}"})"}};
};

TEST_F(LinkedRenderer, VersionMetadataAndStateComeFromTheRenderer) {
  wchar_t version[32] = {};
  NimbGetRenderVersion(version, 32);
  EXPECT_STREQ(version, L"2.7.0.0") << "before linking the settable value answers";

  connect();
  NimbGetRenderVersion(version, 32);
  EXPECT_STREQ(version, L"2.8.1.3");
  wchar_t meta[64] = {};
  NimbSession s = CreateSession();
  EXPECT_EQ(NimbGetMetaData(s, meta, 64), 17);
  EXPECT_STREQ(meta, LR"({"metadata":"{}"})");

  EXPECT_EQ(NimbProcessedSyncConnect(s), 0);
  control({{"state", 10}});
  EXPECT_EQ(NimbProcessedSyncConnect(s), 10);
  control({{"state", 5}, {"version", "2.6.0.0"}});
  EXPECT_EQ(NimbProcessedSyncConnect(s), 5);
  NimbGetRenderVersion(version, 32);
  EXPECT_STREQ(version, L"2.6.0.0");
  DestroySession(s);
}

TEST_F(LinkedRenderer, SendDeliversWhatWasBuiltSinceTheLastSendOnly) {
  connect();
  int live = 1;
  SetSyncMode(&live);
  NimbSession s = CreateSession();
  NimbSetDccPluginInfo(L"Rhino-1.1.2.0005-usa");
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float nrm[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float uv[6] = {0, 0, 1, 0, 0, 1};
  const int idx[3] = {0, 1, 2};
  MaxBeginNode(s, L"Layer 01", identity, true);
  MaxAddIndexTriangles(s, L"Wall_1A2B", 3, pos, nrm, uv, 3, idx, 0);
  MaxEndNode(s);
  NimbAddMaterial(s, L"Wall_1A2B");
  NimbSetMaterialType(s, L"Wall_1A2B", 2);
  NimbSetMaterialStringProperty(s, L"Wall_1A2B", L"base_color", L"#FFC080");
  NimbResetEntityProperty(s, 3, L"");
  NimbSetEntityStringProperty(s, 3, L"", L"dcc_version", L"Rhino");
  NimbSendRaw(s);

  json sc = scene(renderer_.port());
  ASSERT_TRUE(sc["nodes"].contains("Layer 01")) << sc.dump();
  auto& node = sc["nodes"]["Layer 01"];
  EXPECT_EQ(node["meshes"][0]["material"], "Wall_1A2B");
  EXPECT_EQ(node["meshes"][0]["indices"], json::array({0, 1, 2}));
  EXPECT_EQ(sc["materials"]["Wall_1A2B"]["type"], 2);
  EXPECT_EQ(sc["materials"]["Wall_1A2B"]["properties"]["base_color"]["value"], "#FFC080");
  EXPECT_EQ(sc["entities"]["3"][""]["dcc_version"]["value"], "Rhino");
  EXPECT_EQ(sc["client"]["tag"], "rhino");
  EXPECT_EQ(sc["deliveries"], 1);

  // A second send carries only what came after the first: the node is not sent again.
  MaxDeleteNode(s, L"Layer 01");
  NimbSendRaw(s);
  sc = scene(renderer_.port());
  EXPECT_FALSE(sc["nodes"].contains("Layer 01"));
  EXPECT_EQ(sc["deliveries"], 2);
  NimbSendRaw(s);
  sc = scene(renderer_.port());
  EXPECT_EQ(sc["ignoredOps"], 0);
  EXPECT_TRUE(sc["nodes"].empty()) << "an empty send must not bring the deleted node back";
  DestroySession(s);
  EXPECT_TRUE(nimbrecorder::faults().empty());
}

TEST_F(LinkedRenderer, CameraSendCarriesTheCameraEntityAndResetDropsUnsentProperties) {
  connect();
  NimbSession s = CreateSession();
  NimbResetEntityProperty(s, 0, L"");
  NimbSetEntityIntProperty(s, 0, L"", L"projection_mode", 0);
  const float transform[9] = {1, 2, 3, 0, 1, 0, 0, 0, 1};
  NimbSetEntityFloatArrayProperty(s, 0, L"", L"transform", transform, 9);
  NimbSendCamera(s);
  NimbResetEntityProperty(s, 0, L"");
  NimbSetEntityIntProperty(s, 0, L"", L"projection_mode", 8);
  NimbResetEntityProperty(s, 0, L"");  // never sent
  NimbSendCamera(s);

  json cam = scene(renderer_.port())["entities"]["0"][""];
  EXPECT_EQ(cam["projection_mode"]["value"], 0);
  EXPECT_EQ(cam["transform"]["value"].size(), 9u);
  DestroySession(s);
}

TEST_F(LinkedRenderer, ExportSessionsKeepTheirDataOutOfTheRenderer) {
  connect();
  int exportMode = 0;
  SetSyncMode(&exportMode);
  NimbSession s = CreateSession();
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  MaxBeginNode(s, L"unit", identity, true);
  MaxEndNode(s);
  NimbSendRaw(s);
  EXPECT_TRUE(scene(renderer_.port())["nodes"].empty());
  DestroySession(s);
}

// One node of `vertices` vertices (a fan of triangles over them), sent at once.
void sendNode(NimbSession s, const wchar_t* name, int vertices) {
  std::vector<float> positions(3 * static_cast<std::size_t>(vertices)), normals(positions.size()),
      uvs(2 * static_cast<std::size_t>(vertices));
  for (std::size_t i = 0; i < positions.size(); ++i) positions[i] = 0.001f * static_cast<float>(i);
  for (std::size_t i = 2; i < normals.size(); i += 3) normals[i] = 1;
  std::vector<int> indices;
  for (int i = 1; i + 1 < vertices; ++i) indices.insert(indices.end(), {0, i, i + 1});
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  MaxBeginNode(s, name, identity, true);
  MaxAddIndexTriangles(s, L"Wall_1A2B", vertices, positions.data(), normals.data(), uvs.data(),
                       static_cast<int>(indices.size()), indices.data(), 0);
  MaxEndNode(s);
  NimbSendRaw(s);
}

// The renderer dies while a delta is on its way (its test control ends it after the first bytes
// of the line, with the library still writing): the send returns, the connection is dropped, the
// state question answers 2 at once, later sends deliver nothing, and the next StartLinkNimbRender
// links a renderer started again. Until then the armed renderer serves everything else as usual.
TEST(RendererDeath, ARendererThatDiesInsideADeltaDropsTheConnectionUntilTheNextLink) {
  auto renderer = std::make_unique<nimbtest::RenderProcess>();
  const int port = renderer->port();
  ASSERT_NE(port, 0);
  nimbrecorder::reset();
  nimbrecorder::useRenderer(port);
  ASSERT_EQ(StartLinkNimbRender(L"/models/house.3dm"), 0);
  ASSERT_EQ(NimbInitMeshSyncClient("127.0.0.1", 1234, 90000, "rhino"), 0);
  int live = 1;
  SetSyncMode(&live);
  NimbSession s = CreateSession();

  constexpr int kDieAt = 4096;
  control({{"dieDuringDelta", kDieAt}});
  // A long line of another kind is read whole and answered; a short delta arrives.
  const auto answer = nimbrecorder::rendererRequest(json{{"type", "status"}, {"padding", std::string(3 * kDieAt, 'x')}}.dump());
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(json::parse(*answer).value("ok", false)) << *answer;
  sendNode(s, L"small", 3);
  EXPECT_TRUE(scene(port)["nodes"].contains("small"));

  // Some ten megabytes: more than the loopback buffers hold.
  sendNode(s, L"cut", 300000);
  EXPECT_FALSE(nimbrecorder::meshSyncConnected());
  EXPECT_EQ(NimbProcessedSyncConnect(s), 2);
  sendNode(s, L"unlinked", 3);

  renderer.reset();  // the dead process is collected before its port is taken again
  renderer = std::make_unique<nimbtest::RenderProcess>(std::vector<std::string>{"--port", std::to_string(port)});
  ASSERT_EQ(renderer->port(), port);
  EXPECT_EQ(NimbProcessedSyncConnect(s), 2) << "linking again is the caller's step";
  ASSERT_EQ(StartLinkNimbRender(L"/models/house.3dm"), 0);
  ASSERT_EQ(NimbInitMeshSyncClient("127.0.0.1", 1234, 90000, "rhino"), 0);
  EXPECT_EQ(NimbProcessedSyncConnect(s), 0);
  sendNode(s, L"again", 3);
  const json sc = scene(port);
  EXPECT_TRUE(sc["nodes"].contains("again")) << sc["nodes"].dump();
  EXPECT_FALSE(sc["nodes"].contains("unlinked")) << "built while nobody listened: dropped";
  EXPECT_FALSE(sc["nodes"].contains("cut"));
  DestroySession(s);
  EXPECT_TRUE(nimbrecorder::faults().empty());
  nimbrecorder::reset();
}

// The library against a renderer started with the given arguments, linked, the mesh-sync client
// given `timeoutMs` for the renderer's answers, and a live-sync session.
class LinkedSession {
 public:
  LinkedSession(std::vector<std::string> rendererArguments, int timeoutMs) : renderer(std::move(rendererArguments)) {
    nimbrecorder::reset();
    nimbrecorder::useRenderer(renderer.port());
    linked = StartLinkNimbRender(L"/models/house.3dm") == 0 &&
             NimbInitMeshSyncClient("127.0.0.1", 1234, timeoutMs, "rhino") == 0;
    int live = 1;
    SetSyncMode(&live);
    session = CreateSession();
  }
  ~LinkedSession() {
    DestroySession(session);
    nimbrecorder::reset();
  }
  nimbtest::RenderProcess renderer;
  bool linked = false;
  NimbSession session = nullptr;
};

// One send of many nodes, far more than one message the renderer takes: it arrives whole, as
// one delivery, a line per operation.
TEST(LongDelta, ASendBiggerThanAMessageArrivesWhole) {
  LinkedSession link({"--max-line-bytes", "65536"}, 90000);
  ASSERT_TRUE(link.linked);
  constexpr int kNodes = 40;
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<float> positions(3 * 500, 0.5f);
  std::vector<int> indices(3 * 498);
  for (int i = 0; i < kNodes; ++i) {
    MaxBeginNode(link.session, (L"node " + std::to_wstring(i)).c_str(), identity, true);
    MaxAddIndexTriangles(link.session, L"M_1", 500, positions.data(), positions.data(), nullptr,
                         static_cast<int>(indices.size()), indices.data(), 0);
    MaxEndNode(link.session);
  }
  NimbSendRaw(link.session);
  EXPECT_EQ(NimbProcessedSyncConnect(link.session), 0);
  const json sc = scene(link.renderer.port());
  EXPECT_EQ(sc["nodes"].size(), static_cast<std::size_t>(kNodes));
  EXPECT_EQ(sc["deliveries"], 1);
  EXPECT_EQ(sc["deliveryLog"][0]["ops"].size(), static_cast<std::size_t>(kNodes));
  EXPECT_EQ(sc["ignoredOps"], 0);
}

// A renderer that takes longer than the connection's time: the send returns, the state question
// answers busy until the renderer has taken the delta, then ready; nothing is lost, and a
// question asked meanwhile gets the renderer's last answer.
TEST(LongDelta, ARendererSlowerThanTheConnectionIsBusyUntilItTookTheDelta) {
  LinkedSession link({"--version", "2.8.1.3"}, 200);
  ASSERT_TRUE(link.linked);
  wchar_t version[32] = {};
  NimbGetRenderVersion(version, 32);
  ASSERT_STREQ(version, L"2.8.1.3");
  control({{"stallDeltaMs", 1000}});
  sendNode(link.session, L"slow", 3);
  EXPECT_TRUE(nimbrecorder::meshSyncConnected());
  EXPECT_EQ(NimbProcessedSyncConnect(link.session), 10);
  NimbGetRenderVersion(version, 32);
  EXPECT_STREQ(version, L"2.8.1.3") << "the renderer's last answer";
  int code = 10;
  for (int ask = 0; ask < 1000 && code == 10; ++ask) code = NimbProcessedSyncConnect(link.session);
  EXPECT_EQ(code, 0);
  control({{"stallDeltaMs", 0}});
  EXPECT_TRUE(scene(link.renderer.port())["nodes"].contains("slow"));
  sendNode(link.session, L"quick", 3);
  EXPECT_EQ(NimbProcessedSyncConnect(link.session), 0);
  EXPECT_TRUE(scene(link.renderer.port())["nodes"].contains("quick"));
}

// The renderer ends the connection (here: a node above the largest message it takes) and runs
// on: the state question says once that the link was lost (9), then that there is no mesh-sync
// client (2), until the caller links again.
TEST(LongDelta, AConnectionTheRendererDroppedIsToldOnceAsLost) {
  LinkedSession link({"--max-line-bytes", "4096"}, 90000);
  ASSERT_TRUE(link.linked);
  sendNode(link.session, L"too big", 1000);
  EXPECT_FALSE(nimbrecorder::meshSyncConnected());
  EXPECT_EQ(NimbProcessedSyncConnect(link.session), 9);
  EXPECT_EQ(NimbProcessedSyncConnect(link.session), 2);
  ASSERT_EQ(StartLinkNimbRender(L"/models/house.3dm"), 0);
  ASSERT_EQ(NimbInitMeshSyncClient("127.0.0.1", 1234, 90000, "rhino"), 0);
  EXPECT_EQ(NimbProcessedSyncConnect(link.session), 0);
  sendNode(link.session, L"small", 3);
  EXPECT_TRUE(scene(link.renderer.port())["nodes"].contains("small"));
}

TEST(RendererStart, AMissingRendererIsStartedOnTheConfiguredPort) {
  nimbrecorder::reset();
  const int port = nimbtest::freeLoopbackPort();
  nimbrecorder::useRenderer(port);
  nimbrecorder::setRenderExecutable(NIMB_RENDER_EXE);
  nimbrecorder::setRenderStartArguments({"--lifetime-s", "120"});
  ASSERT_EQ(StartLinkNimbRender(L""), 0);
  const int pid = nimbrecorder::startedRendererPid();
  EXPECT_GT(pid, 0);
  EXPECT_EQ(NimbInitMeshSyncClient("127.0.0.1", 1234, 90000, "rhino"), 0);
  EXPECT_TRUE(nimbrecorder::meshSyncConnected());

  // A second link finds it running and starts nothing.
  ASSERT_EQ(StartLinkNimbRender(L""), 0);
  EXPECT_EQ(nimbrecorder::startedRendererPid(), pid);
  nimbtest::RenderProcess::stopRenderer(port, pid);
  nimbrecorder::reset();
}

struct StartFailure {
  const char* name;
  std::string executable;
  int code;
};

TEST(RendererStart, FailuresGiveTheirCodes) {
  nimbrecorder::reset();
  const int port = nimbtest::freeLoopbackPort();
  nimbrecorder::useRenderer(port);
  nimbrecorder::setRenderExecutable("/nonexistent/nimb-render");
  EXPECT_EQ(StartLinkNimbRender(L""), 1) << "installation not found";
  // A program that exits at once never answers: the user must launch the renderer by hand.
  nimbrecorder::setRenderExecutable("/bin/true");
  nimbrecorder::setRenderStartTimeoutMs(2000);
  EXPECT_EQ(StartLinkNimbRender(L""), 7);

  EXPECT_EQ(NimbInitMeshSyncClient("127.0.0.1", 1234, 500, "rhino"), 2) << "nothing listens";
  EXPECT_EQ(NimbInitMeshSyncClient("192.0.2.1", 1234, 500, "rhino"), 8) << "only loopback is allowed";
  NimbSession s = CreateSession();
  EXPECT_EQ(NimbProcessedSyncConnect(s), 2);
  DestroySession(s);

  EXPECT_FALSE(SetNimbRenderPath(L"/nonexistent"));
  nimbrecorder::reset();
}

TEST(RendererStart, ScriptedCodesWinOverTheRenderer) {
  nimbrecorder::reset();
  nimbrecorder::useRenderer(nimbtest::freeLoopbackPort());
  nimbrecorder::scriptCodes("StartLinkNimbRender", {3});
  EXPECT_EQ(StartLinkNimbRender(L""), 3);
  nimbrecorder::reset();
  EXPECT_EQ(StartLinkNimbRender(L""), 0) << "offline after reset: no renderer needed";
  EXPECT_EQ(NimbInitMeshSyncClient("127.0.0.1", 1234, 90000, "rhino"), 0);
}

}  // namespace
