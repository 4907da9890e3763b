// The connect step against nimb-render (end to end) and against the in-process recorder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "connectRendererFixture.h"
#include "nimbRenderProcess.h"

namespace {

using nlohmann::json;

std::wstring legacyMetadata() {
  json inner{{"dccPluginInfo", "Rhino-0.10.1.1"}};
  auto text = json{{"metadata", inner.dump()}}.dump();
  // Widening char by char is enough here because the JSON text is plain ASCII.
  return std::wstring(text.begin(), text.end());
}

// The calls a successful connect makes after the head, ending with a processed-connect report of
// code 0.
const std::vector<std::string> kStepsTenToFifteen = {
    "NimbSetDccPluginInfo 'Rhino-1.1.2.0005-usa'",
    "NimbResetEntityProperty '' 3",
    "NimbSetEntityStringProperty '' 'dcc_version' 'Rhino' 3",
    "NimbSetEntityStringProperty '' 'plugin_version' '1.1.2.0005-usa' 3",
    "NimbSendMetaData",
    "NimbGetMetaData 1025 2",
    "NimbInitMeshSyncClient '127.0.0.1' 'rhino' 1234 90000 0",
    "NimbSetSceneSettings 3 0 1f",
    "NimbProcessedSyncConnect 0",
};

// End to end: the recorder forwards every library call to a real renderer process listening on the
// port it reports.
TEST_F(ConnectRenderer, ReadyRendererConnectsInTheDocumentedOrder) {
  nimbtest::RenderProcess renderer;
  // A zero port stops the test before any call is sent.
  ASSERT_NE(renderer.port(), 0);
  nimbrecorder::useRenderer(renderer.port());
  openSession();

  ASSERT_TRUE(client.connectRenderer());

  // Listing from the start call leaves out the calls made while the session was created.
  const auto calls = callsFrom("StartLinkNimbRender");
  const std::vector<std::string> head = {
      "StartLinkNimbRender '/models/house.3dm' 0", "NimbGetRenderVersion 32", "SetGenMatInstances 1",
      "SetModelFilePath '/models/house.3dm'",      "NimbGetMetaData 1025 2",
  };
  std::vector<std::string> expected = head;
  expected.insert(expected.end(), kStepsTenToFifteen.begin(), kStepsTenToFifteen.end());
  // The whole list is compared, so an extra, missing or reordered call fails the test.
  EXPECT_EQ(calls, expected);
  EXPECT_TRUE(win32host::shownBoxes().empty());
  expectMeterEnded();

  // The renderer holds what the connect told it.
  const json scene = json::parse(nimbtest::sceneText(renderer.port()))["scene"];
  // The renderer's scene is read back to prove the calls reached it, not just that they were made.
  EXPECT_EQ(scene["client"]["tag"], "rhino");
  EXPECT_EQ(scene["client"]["dccPluginInfo"], "Rhino-1.1.2.0005-usa");
  EXPECT_EQ(scene["client"]["documentPath"], "/models/house.3dm");
  // The property set with entity name '' and kind 3 is stored under entities, then "3", then "",
  // then the property's name.
  EXPECT_EQ(scene["entities"]["3"][""]["plugin_version"]["value"], "1.1.2.0005-usa");
  EXPECT_EQ(scene["entities"]["3"][""]["dcc_version"]["value"], "Rhino");
  EXPECT_TRUE(nimbrecorder::faults().empty());
}

TEST_F(ConnectRenderer, BusyRendererFailsSilently) {
  // The renderer started in state 10 reports 10 in the processed-connect call, and code 10 shows
  // no box, so the connect fails without the user seeing anything.
  nimbtest::RenderProcess renderer({"--state", "10"});
  ASSERT_NE(renderer.port(), 0);
  nimbrecorder::useRenderer(renderer.port());
  openSession();

  EXPECT_FALSE(client.connectRenderer());
  EXPECT_TRUE(win32host::shownBoxes().empty());
  EXPECT_EQ(callsFrom("NimbProcessedSyncConnect"), std::vector<std::string>{"NimbProcessedSyncConnect 10"});
}

TEST_F(ConnectRenderer, OldRendererGetsTheVersionBoxOnly) {
  // 2.6.9.9999 is below 2.7, so the connect shows the version box and stops before the first call
  // that follows the version check.
  nimbtest::RenderProcess renderer({"--version", "2.6.9.9999"});
  ASSERT_NE(renderer.port(), 0);
  nimbrecorder::useRenderer(renderer.port());
  openSession();

  EXPECT_FALSE(client.connectRenderer());
  const auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "RhinoMessageBox");
  EXPECT_EQ(boxes[0].text,
            L"The current version of Nimb Render does not support current version of Rhino Sync Plugin, please "
            L"upgrade to version 2.7 and above.");
  EXPECT_EQ(boxes[0].caption, L"Nimb ZariRida");
  EXPECT_EQ(boxes[0].flags, MB_ICONERROR);
  EXPECT_TRUE(callsFrom("SetGenMatInstances").empty());
  expectMeterEnded();
}

TEST_F(ConnectRenderer, RendererNotRunningIsStarted) {
  // Nothing listens on this free port, so the connect has to launch the configured executable; the
  // lifetime argument bounds how long that process can outlive a failed test.
  const int port = nimbtest::freeLoopbackPort();
  nimbrecorder::useRenderer(port);
  nimbrecorder::setRenderExecutable(NIMB_RENDER_EXE);
  nimbrecorder::setRenderStartArguments({"--lifetime-s", "120"});
  openSession();

  EXPECT_TRUE(client.connectRenderer());
  const int pid = nimbrecorder::startedRendererPid();
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(nimbrecorder::meshSyncConnected());
  EXPECT_TRUE(win32host::shownBoxes().empty());
  // The started renderer is stopped by port and pid so it does not stay running after the test.
  nimbtest::RenderProcess::stopRenderer(port, pid);
}

// Failures that need no renderer: the recorder answers.
TEST_F(ConnectRenderer, FailingStartShowsCodeSevenAndEndsTheMeter) {
  // The recorder throws on this call; the connect turns the throw into code 7's message and ends
  // the meter that was already started.
  nimbrecorder::scriptThrow("StartLinkNimbRender");
  openSession();
  EXPECT_FALSE(client.connectRenderer());
  const auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Please launch Nimb Render manually then sync again");
  expectMeterEnded();
  EXPECT_TRUE(callsFrom("NimbGetRenderVersion").empty()) << "the steps after the failure are skipped";
}

TEST_F(ConnectRenderer, FailingVersionQueryShowsCodeSeven) {
  // A throw on the version query is reported with the same code 7 message as a failed start.
  nimbrecorder::scriptThrow("NimbGetRenderVersion");
  openSession();
  EXPECT_FALSE(client.connectRenderer());
  const auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, L"Please launch Nimb Render manually then sync again");
  expectMeterEnded();
}

TEST_F(ConnectRenderer, MeshSyncFailureStopsBeforeSceneSettings) {
  // Code 8 from the mesh sync setup shows the network message and ends the connect before the
  // scene settings are sent.
  nimbrecorder::scriptCodes("NimbInitMeshSyncClient", {8});
  openSession();
  EXPECT_FALSE(client.connectRenderer());
  ASSERT_EQ(win32host::shownBoxes().size(), 1u);
  EXPECT_EQ(win32host::shownBoxes()[0].text, L"Network error, please check the status of network connection");
  EXPECT_TRUE(callsFrom("NimbSetSceneSettings").empty());
}

TEST_F(ConnectRenderer, LegacyProjectAsksAndCancelStopsQuietly) {
  nimbrecorder::setMetaData(legacyMetadata());
  // The queued IDNO answers the legacy-project dialog; the connect then returns false without an
  // error box and sends no plug-in info.
  win32host::queueBoxAnswer(IDNO);
  openSession();
  EXPECT_FALSE(client.connectRenderer());
  const auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "TaskDialog");
  EXPECT_EQ(boxes[0].caption, L"Information");
  EXPECT_EQ(boxes[0].icon, 0x40);
  ASSERT_EQ(boxes[0].buttons.size(), 2u);
  EXPECT_EQ(boxes[0].buttons[0].text, L"Sync");
  EXPECT_EQ(boxes[0].buttons[1].text, L"Cancel");
  EXPECT_TRUE(callsFrom("NimbSetDccPluginInfo").empty());

  // "Sync" goes on with the connect.
  win32host::clearShownBoxes();
  win32host::queueBoxAnswer(IDYES);
  EXPECT_TRUE(client.connectRenderer());
  EXPECT_EQ(win32host::shownBoxes().size(), 1u);
}

TEST_F(ConnectRenderer, UnsavedDocumentSendsNoModelPath) {
  // An empty path name means an unsaved document: the model path call is skipped, yet the connect
  // still succeeds.
  doc->SetPathName(L"");
  openSession();
  EXPECT_TRUE(client.connectRenderer());
  EXPECT_TRUE(callsFrom("SetModelFilePath").empty());
}

TEST_F(ConnectRenderer, NullSessionIsRefusedBeforeAnyRendererCall) {
  // Without a session the connect makes no library call at all and shows code 7's message.
  client.session = nullptr;
  EXPECT_FALSE(client.connectRenderer());
  EXPECT_TRUE(nimbrecorder::calls().empty());
  ASSERT_EQ(win32host::shownBoxes().size(), 1u);
  EXPECT_EQ(win32host::shownBoxes()[0].text, L"Please launch Nimb Render manually then sync again");
}

}  // namespace
