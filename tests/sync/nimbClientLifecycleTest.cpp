// The session controller: its gate in both languages, Start to Stop, the update prompt before
// the first command, SendModel after edits, and the faults a push or a pumped loop could cause.

#include "changeSet.h"
#include "controllerFixture.h"
#include "liveSyncSession.h"
#include "nimbRhIdleHandler.h"
#include "plugInServicesRegistered.h"
#include "syncReentryGuard.h"

namespace {

struct GateCase {
  const char* name;
  SyncCommandKind kind;
  bool saved;
  bool connected;
  bool viewSyncOn;
  bool allowed;
  const char* line;         // command line after the prefix, "" for none
  const wchar_t* english;   // box text, null for none
  const wchar_t* chinese;
};

const wchar_t* kSave = L"Please save current file and retry";
const wchar_t* kSaveZh = L"请保存当前文件后重试";
const wchar_t* kConnect = L"Not connected! Connect to Nimb Render first.";
const wchar_t* kConnectZh = L"未连接！请先连接Nimb渲染器。";

const GateCase kGateCases[] = {
    {"StartUnsaved", kSyncStart, false, false, false, false, "", kSave, kSaveZh},
    {"StartUnsavedWhileConnected", kSyncStart, false, true, true, false, "", kSave, kSaveZh},
    {"StartConnected", kSyncStart, true, true, true, false, "Connected!\n", nullptr, nullptr},
    {"Start", kSyncStart, true, false, false, true, "", nullptr, nullptr},
    {"StopAnyState", kSyncStop, false, false, false, true, "", nullptr, nullptr},
    {"LiveNotConnected", kSyncLive, true, false, false, false, "Not connected!\n", kConnect, kConnectZh},
    {"LiveConnected", kSyncLive, true, true, false, true, "", nullptr, nullptr},
    {"ScenesNotConnected", kSyncScenes, true, false, false, false, "Not connected!\n", kConnect, kConnectZh},
    {"LightsNotConnected", kSyncLights, true, false, false, false, "Not connected!\n", kConnect, kConnectZh},
    {"ViewOnNotConnected", kSyncViewOn, true, false, false, false, "Not connected!\n", kConnect, kConnectZh},
    {"ViewOnAlreadyOn", kSyncViewOn, true, true, true, false, "View sync on!\n", nullptr, nullptr},
    {"ViewOn", kSyncViewOn, true, true, false, true, "", nullptr, nullptr},
    {"ViewOffNotConnected", kSyncViewOff, true, false, true, false, "Not connected!\n", kConnect, kConnectZh},
    {"ViewOffAlreadyOff", kSyncViewOff, true, true, false, false, "View sync off!\n", nullptr, nullptr},
    {"ViewOff", kSyncViewOff, true, true, true, true, "", nullptr, nullptr},
};

class GateTest : public ::testing::TestWithParam<std::tuple<GateCase, LANGID>> {};

TEST_P(GateTest, RefusesWithTheRightLineAndBox) {
  const auto& [c, language] = GetParam();
  win32host::setSystemDefaultLangID(language);
  win32host::clearShownBoxes();
  rhinohost::clearCommandLine();
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  if (c.saved) doc->SetPathName(L"/models/house.3dm");
  SyncState state{c.connected, c.viewSyncOn};

  EXPECT_EQ(NimbClient::checkSyncState(state, doc, c.kind), c.allowed);

  EXPECT_EQ(rhinohost::commandLine(), *c.line ? std::string("Nimb ZariRida: ") + c.line : std::string());
  const auto boxes = win32host::shownBoxes();
  if (c.english == nullptr) {
    EXPECT_TRUE(boxes.empty());
  } else {
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, language == 0x0804 ? c.chinese : c.english);
    EXPECT_EQ(boxes[0].caption, L"Nimb ZariRida");
    EXPECT_EQ(boxes[0].flags, 0u);
  }
  EXPECT_EQ(state.connected, c.connected);  // the gate never changes the state
  rhinohost::closeDocument(doc);
  win32host::setSystemDefaultLangID(0);
}

INSTANTIATE_TEST_SUITE_P(Cases, GateTest,
                         ::testing::Combine(::testing::ValuesIn(kGateCases), ::testing::Values(0x0409, 0x0804)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == 0x0804 ? "Chinese" : "English");
                         });

TEST(SyncStateUpdate, EachKindChangesOnlyItsFlags) {
  SyncState s;
  EXPECT_TRUE(NimbClient::updateSyncState(s, kSyncStart).connected && s.viewSyncOn);
  NimbClient::updateSyncState(s, kSyncViewOff);
  EXPECT_TRUE(s.connected && !s.viewSyncOn);
  for (SyncCommandKind k : {kSyncLive, kSyncScenes, kSyncLights}) NimbClient::updateSyncState(s, k);
  EXPECT_TRUE(s.connected && !s.viewSyncOn);
  NimbClient::updateSyncState(s, kSyncViewOn);
  EXPECT_TRUE(s.viewSyncOn);
  NimbClient::updateSyncState(s, kSyncStop);
  EXPECT_FALSE(s.connected || s.viewSyncOn);
}

// The controller as the loaded plug-in has it: its services registered.
class ControllerTest : public ControllerFixture {
 protected:
  PlugInServicesRegistered services;
};

TEST_F(ControllerTest, StartOnAnUnsavedDocumentOpensNoSession) {
  doc->SetPathName(L"");
  EXPECT_FALSE(client->start(doc));
  EXPECT_EQ(callCount("SetSyncMode"), 0);
  EXPECT_EQ(callCount("CreateSession"), 0);
  ASSERT_EQ(win32host::shownBoxes().size(), 1u);
}

TEST_F(ControllerTest, StopWithoutSessionStillSucceedsAndReports) {
  EXPECT_TRUE(client->stop());
  ASSERT_EQ(reports("S_start").size(), 1u);
  EXPECT_EQ(reports("S_start")[0]["operation"], "stop");
}

TEST_F(ControllerTest, TheUpdatePromptUsesUpTheFirstCommandOnly) {
  updateReplyText =
      R"({"code":0,"data":{"canUpgrade":true,"address":"https://www.example.com/get","latestVersion":"1.2.0.0"}})";
  win32host::queueBoxAnswer(IDCANCEL);
  EXPECT_FALSE(client->start(doc));
  EXPECT_EQ(callCount("SetSyncMode"), 0);
  const auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"1.2.0.0"), std::wstring::npos);

  EXPECT_TRUE(client->start(doc));
  EXPECT_EQ(win32host::shownBoxes().size(), 1u);
  client->stop();
}

TEST_F(ControllerTest, SendModelPushesTheEditsMadeWhileLiveSyncWasOff) {
  ASSERT_TRUE(client->start(doc));
  settle();
  ASSERT_TRUE(client->liveSyncOff());
  EXPECT_FALSE(client->pushEngine()->isLiveSyncOn());
  EXPECT_EQ(rhinohost::commandLine().find("View sync"), std::string::npos);

  // Delete the lamp: its bucket (the Furniture layer) goes out again without it.
  CRhinoObject* lamp = nullptr;
  for (int i = 0; i < doc->ObjectCount(); ++i) {
    if (ON_String(doc->ObjectAt(i)->Attributes().m_name).str() == "lamp") lamp = doc->ObjectAt(i);
  }
  ASSERT_NE(lamp, nullptr);
  const std::string bucket = formatUuid(doc->LayerTable()[lamp->Attributes().m_layer_index].Id());
  auto meshesOf = [&] {
    int meshes = -1;
    for (const auto& node : nimbrecorder::nodes(client->session)) {
      if (node.name == bucket) meshes = static_cast<int>(node.meshes.size());
    }
    return meshes;
  };
  const int before = meshesOf();
  ASSERT_GT(before, 0);
  ASSERT_TRUE(doc->DeleteObject(lamp));
  settle();  // idle runs, but live sync is off: nothing goes out
  EXPECT_EQ(meshesOf(), before);
  EXPECT_TRUE(client->pushEngine()->hasPendingChanges());

  ASSERT_TRUE(client->sendModel());
  EXPECT_LT(meshesOf(), before);
  EXPECT_FALSE(client->pushEngine()->hasPendingChanges());
  ASSERT_EQ(reports("S_sync_once").size(), 1u);
  EXPECT_EQ(reports("S_sync_live").at(0)["operation"], "stop");

  // Back on: the camera goes out and view sync, already on, says so.
  const int cameras = callCount("NimbSendCamera");
  ASSERT_TRUE(client->liveSyncOn());
  EXPECT_GT(callCount("NimbSendCamera"), cameras);
  EXPECT_NE(rhinohost::commandLine().find("View sync on!"), std::string::npos);
  client->stop();
  EXPECT_FALSE(client->sendModel());  // stopped: nothing to push, nothing said
}

TEST_F(ControllerTest, AStandardExceptionInLiveSyncOnStopsTheSession) {
  ASSERT_TRUE(client->start(doc));
  client->liveSyncOff();
  nimbrecorder::scriptThrow("NimbGetRenderVersion");
  EXPECT_FALSE(client->liveSyncOn());
  EXPECT_FALSE(NimbClient::syncState()->connected);
  EXPECT_EQ(client->session, nullptr);
}

// The renderer's answer in the wait after a push is the only sign that the push did not arrive:
// an error ends the session with its message, once; ready and rendering leave it running.
TEST_F(ControllerTest, TheAnswerAfterAPushEndsTheSessionOnlyOnAnError) {
  struct Case {
    int code;
    const wchar_t* box;  // null: the session goes on
  };
  const Case cases[] = {{0, nullptr},
                        {4, nullptr},
                        {2, L"The Nimb Render is not opening"},
                        {8, L"Network error, please check the status of network connection"}};
  int edited = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(client->start(doc));
    settle();
    win32host::clearShownBoxes();
    ASSERT_TRUE(client->liveSyncOff());  // only SendModel pushes
    ASSERT_TRUE(doc->DeleteObject(doc->ObjectAt(edited++)));
    nimbrecorder::scriptCodes("NimbProcessedSyncConnect", {c.code});
    ASSERT_TRUE(client->sendModel());
    settle();
    const auto boxes = win32host::shownBoxes();
    EXPECT_EQ(client->session == nullptr, c.box != nullptr);
    EXPECT_EQ(NimbClient::syncState()->connected, c.box == nullptr);
    ASSERT_EQ(boxes.size(), c.box != nullptr ? 1u : 0u);
    if (c.box != nullptr) {
      EXPECT_EQ(boxes[0].text, c.box);
    }
    client->stop();
  }
}

// An idle push that throws ends the session once the notification has returned, and the user reads
// one line that says so: no renderer message belongs to a push that failed in the plug-in.
TEST_F(ControllerTest, AnIdlePushThatThrowsEndsTheSessionWithOneLine) {
  ASSERT_TRUE(client->start(doc));
  settle();
  rhinohost::clearCommandLine();
  nimbrecorder::scriptThrow("NimbSendRaw");
  ASSERT_TRUE(doc->DeleteObject(doc->ObjectAt(0)));
  settle();  // the idle push, which fails
  settle();  // the stop it deferred
  EXPECT_EQ(client->session, nullptr);
  EXPECT_FALSE(NimbClient::syncState()->connected);
  const std::string told =
      "Nimb ZariRida: Live sync stopped: the changes could not be sent to the renderer; the session was closed.\n";
  EXPECT_EQ(rhinohost::commandLine(), told);
  EXPECT_TRUE(win32host::shownBoxes().empty());
  // Later edits reach no session, and nothing more is said.
  ASSERT_TRUE(doc->DeleteObject(doc->ObjectAt(1)));
  settle();
  settle();
  EXPECT_EQ(rhinohost::commandLine(), told);
}

// A stop or a push asked for while a flush or a wait pumps the loop runs after it, once.
TEST_F(ControllerTest, StopAndIdlePushWaitForTheRunningFlushOrWait) {
  ASSERT_TRUE(client->start(doc));
  settle();
  const NimbSession session = client->session;
  {
    SyncReentryGuard running;
    ASSERT_TRUE(doc->DeleteObject(doc->ObjectAt(0)));
    EXPECT_TRUE(client->pushEngine()->isBusy());
    const int sends = callCount("NimbSendRaw");
    for (int i = 0; i < 5; ++i) win32host::pumpOnce();  // idle rounds inside the flush
    EXPECT_EQ(callCount("NimbSendRaw"), sends);
    client->pushEngine()->exportModifications();  // a second push is refused, the changes stay
    EXPECT_EQ(callCount("NimbSendRaw"), sends);
    EXPECT_TRUE(client->pushEngine()->hasPendingChanges());
    EXPECT_FALSE(client->stop());
    EXPECT_FALSE(client->stop());
    EXPECT_EQ(client->session, session);  // still usable by the flush's workers
  }
  settle();
  EXPECT_EQ(client->session, nullptr);
  EXPECT_EQ(reports("S_start").size(), 2u);  // the start and one stop
  EXPECT_TRUE(nimbrecorder::faults().empty()) << ::testing::PrintToString(nimbrecorder::faults());
}

// SendLights, SendScenes and the view sync switches each report their usage event: its name and,
// besides the common properties, exactly its own. The house has three lights with a kind (a
// directional and a deleted one do not count) and two named views.
TEST_F(ControllerTest, LightsScenesAndViewSyncReportTheirEvents) {
  ASSERT_TRUE(client->start(doc));
  settle();
  struct Case {
    const char* command;
    bool (NimbClient::*run)();
    const char* event;
    std::map<std::string, std::string> properties;
  };
  const Case cases[] = {
      {"SendLights", &NimbClient::sendLights, "S_sync_light", {{"value_number", "3"}}},
      {"SendScenes", &NimbClient::sendScenes, "S_sync_camera", {{"value_number", "2"}}},
      {"ViewSyncOff", &NimbClient::viewSyncOff, "S_sync_view", {{"operation", "unsync"}}},
      {"ViewSyncOn", &NimbClient::viewSyncOn, "S_sync_view", {{"operation", "sync"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::size_t before = reports(c.event).size();
    ASSERT_TRUE((client.get()->*c.run)());
    const auto after = reports(c.event);
    ASSERT_EQ(after.size(), before + 1);
    std::map<std::string, std::string> own = after.back();
    for (const auto& [key, value] : CommonReportProperties) {
      EXPECT_EQ(own[key], value) << key;
      own.erase(key);
    }
    EXPECT_EQ(own, c.properties);
  }
  client->stop();
}

TEST_F(ControllerTest, ClosingTheDocumentReportsStatisticsAndStops) {
  ASSERT_TRUE(client->start(doc));
  settle();
  rhinohost::setActiveDocument(nullptr);
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
  doc = rhinohost::openEmptyDocument();
  EXPECT_EQ(reports("S_statistics").size(), 1u);
  EXPECT_FALSE(NimbClient::syncState()->connected);
}

}  // namespace
