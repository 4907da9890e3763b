// Start to Stop and back: the steps in order, the state, the marker beside the plug-in and the
// "start" events; a Start whose first push fails. A program of its own, so that no other test's
// session writes its marker.
#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "blockObjects.h"
#include "controllerFixture.h"
#include "liveSyncSession.h"
#include "nimbFormatters.h"

namespace {

class StartStopTest : public ControllerFixture {};

std::vector<std::string> names(const std::vector<nimbrecorder::Call>& calls) {
  std::vector<std::string> out;
  for (const auto& c : calls) out.push_back(c.name);
  return out;
}

std::size_t indexOf(const std::vector<std::string>& v, const std::string& name, std::size_t from = 0) {
  for (std::size_t i = from; i < v.size(); ++i) {
    if (v[i] == name) return i;
  }
  return v.size();
}

TEST_F(StartStopTest, StartThenStopRunsTheStepsInOrderAndReportsThem) {
  std::error_code ec;
  std::filesystem::remove(marker(), ec);
  ASSERT_TRUE(client->start(doc));
  const NimbSession session = client->session;
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(NimbClient::syncState()->connected);
  EXPECT_TRUE(NimbClient::syncState()->viewSyncOn);
  ASSERT_NE(client->pushEngine(), nullptr);
  EXPECT_TRUE(client->pushEngine()->isTracking());
  EXPECT_TRUE(client->pushEngine()->isLiveSyncOn());

  // Live mode and a session first, then the connect, the push ending in its send, the camera.
  const auto calls = names(nimbrecorder::calls());
  const std::size_t mode = indexOf(calls, "SetSyncMode");
  const std::size_t create = indexOf(calls, "CreateSession", mode);
  const std::size_t link = indexOf(calls, "StartLinkNimbRender", create);
  const std::size_t accepted = indexOf(calls, "NimbProcessedSyncConnect", link);
  const std::size_t firstNode = indexOf(calls, "MaxBeginNode", accepted);
  const std::size_t send = indexOf(calls, "NimbSendRaw", firstNode);
  const std::size_t camera = indexOf(calls, "NimbSendCamera", send);
  EXPECT_LT(camera, calls.size()) << ::testing::PrintToString(calls);
  EXPECT_EQ(nimbrecorder::calls().at(mode).ints.at(0), 1);

  std::ifstream in(marker(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "rhino_livesync\n");

  ASSERT_TRUE(client->stop());
  EXPECT_EQ(client->session, nullptr);
  EXPECT_FALSE(NimbClient::syncState()->connected || NimbClient::syncState()->viewSyncOn);
  EXPECT_FALSE(client->pushEngine()->isTracking());
  EXPECT_FALSE(client->pushEngine()->isLiveSyncOn());
  const auto destroyed = nimbrecorder::calls(session);
  EXPECT_EQ(destroyed.back().name, "DestroySession");

  ASSERT_TRUE(client->start(doc));
  ASSERT_TRUE(client->stop());
  settle();  // the wait after each push finds its session gone and does nothing
  EXPECT_TRUE(nimbrecorder::faults().empty()) << ::testing::PrintToString(nimbrecorder::faults());

  auto starts = reports("S_start");
  ASSERT_EQ(starts.size(), 4u);
  const char* operations[] = {"first_sync", "stop", "sync", "stop"};
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(starts[i]["operation"], operations[i]) << i;
    EXPECT_EQ(starts[i]["nimb_version"], "2.7.0.0");
    EXPECT_FALSE(starts[i]["duration"].empty());
    EXPECT_EQ(starts[i]["duration"].find_first_not_of("0123456789"), std::string::npos);
  }
}

// The renderer library fails the send that ends the first push: the session the connect opened
// is destroyed, nothing keeps tracking the document, no marker or event says a sync happened,
// the user reads one line, and the next Start begins afresh.
TEST_F(StartStopTest, AStartWhosePushThrowsClosesItsSessionAndTheNextStartWorks) {
  std::error_code ec;
  std::filesystem::remove(marker(), ec);
  nimbrecorder::scriptThrow("NimbSendRaw");

  EXPECT_FALSE(client->start(doc));
  NimbSession failed = nullptr;
  for (const auto& c : nimbrecorder::calls()) {
    if (c.name == "NimbProcessedSyncConnect") failed = c.session;
  }
  ASSERT_NE(failed, nullptr) << "the connect ran before the push";
  EXPECT_EQ(client->session, nullptr);
  EXPECT_EQ(nimbrecorder::calls(failed).back().name, "DestroySession");
  EXPECT_EQ(nimbrecorder::liveSessions(), 0);
  EXPECT_FALSE(NimbClient::syncState()->connected || NimbClient::syncState()->viewSyncOn);
  // The engine stays for the next Start to replace, but no longer follows the document.
  ASSERT_NE(client->pushEngine(), nullptr);
  EXPECT_FALSE(client->pushEngine()->isTracking());
  EXPECT_EQ(rhinohost::commandLine(), "Nimb ZariRida: Live sync could not start; the session was closed.\n");
  EXPECT_TRUE(win32host::shownBoxes().empty());
  EXPECT_FALSE(std::filesystem::exists(marker()));
  EXPECT_TRUE(reports("S_start").empty());

  // An edit now reaches no session, the closed one included.
  const std::size_t callsBefore = nimbrecorder::calls().size();
  ASSERT_TRUE(doc->DeleteObject(doc->ObjectAt(0)));
  settle();
  EXPECT_EQ(nimbrecorder::calls().size(), callsBefore) << ::testing::PrintToString(names(nimbrecorder::calls()));

  ASSERT_TRUE(client->start(doc));
  EXPECT_NE(client->session, nullptr);
  EXPECT_NE(client->session, failed);
  EXPECT_TRUE(NimbClient::syncState()->connected && NimbClient::syncState()->viewSyncOn);
  EXPECT_TRUE(client->pushEngine()->isTracking());
  // A failed Start leaves the renderer linked, as Stop does; the next Start links it again.
  const auto all = names(nimbrecorder::calls());
  EXPECT_EQ(std::count(all.begin(), all.end(), "StartLinkNimbRender"), 2);
  const auto sent = nimbrecorder::callNames(client->session);
  EXPECT_LT(indexOf(sent, "NimbSendCamera", indexOf(sent, "NimbSendRaw")), sent.size())
      << ::testing::PrintToString(sent);
  EXPECT_TRUE(std::filesystem::exists(marker()));
  auto starts = reports("S_start");
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0]["operation"], "first_sync");  // the failed Start left no marker behind
  ASSERT_TRUE(client->stop());
  settle();
  EXPECT_EQ(nimbrecorder::liveSessions(), 0);
  EXPECT_TRUE(nimbrecorder::faults().empty()) << ::testing::PrintToString(nimbrecorder::faults());
}

// A Start of a document opened without render meshes: its surfaces, alone, in a flat block and in
// a nested one, are meshed where the push's tasks mesh them, on the workers, in parallel; the
// user-interface thread, which sizes the blocks before they are walked, makes none of them.
TEST_F(StartStopTest, AStartMakesNoMeshOnTheUserInterfaceThread) {
  auto surface = [&](bool inBlock) {
    auto object = std::make_unique<CRhinoBrepObject>();
    auto mesh = std::make_shared<ON_Mesh>();
    for (int i = 0; i < 3; ++i) mesh->SetVertex(i, ON_3dPoint(i == 1, i == 2, 0));
    mesh->SetTriangle(0, 0, 1, 2);
    object->SetCreatableMeshes(ON::mesh_type::render_mesh, {mesh});
    object->SetInstanceDefinitionGeometry(inBlock);
    return doc->AddObject(std::move(object));
  };
  auto block = [&](const std::vector<const CRhinoObject*>& members) {
    return nimbtest::addBlockDefinition(*doc, members);
  };
  auto reference = [&](const CRhinoInstanceDefinition* definition, double x, bool inBlock) {
    return nimbtest::addBlockReference(*doc, *definition, ON_Xform::TranslationTransformation(x, 0, 0), inBlock);
  };
  std::vector<const CRhinoObject*> surfaces{surface(false), surface(true), surface(true)};
  const CRhinoInstanceDefinition* flat = block({surfaces[1]});
  const CRhinoInstanceDefinition* nested = block({reference(block({surfaces[2]}), 0, true), reference(flat, 1, true)});
  reference(flat, 2, false);
  reference(nested, 3, false);

  const int onUiThread = rhinohost::meshCreationsOnUiThread();
  ASSERT_TRUE(client->start(doc));
  EXPECT_EQ(rhinohost::meshCreationsOnUiThread(), onUiThread);
  for (const CRhinoObject* s : surfaces) EXPECT_EQ(s->MeshCreationCount(), 1);
  // Sent: the flat block's prototype one triangle, the nested one's two.
  std::map<std::string, std::size_t> meshes;
  for (const auto& node : nimbrecorder::nodes(client->session)) meshes[node.name] = node.meshes.size();
  EXPECT_EQ(meshes[formatUuid(flat->Id())], 1u);
  EXPECT_EQ(meshes[formatUuid(nested->Id())], 2u);
  ASSERT_TRUE(client->stop());
}

}  // namespace
