// The busy wait on a real window (run under a display): no dialog for a short wait, a dialog that
// closes itself for a long one (also when the answer came before its window existed), Cancel,
// and nothing started inside the wait's loop.
#include <wx/animate.h>
#include <wx/button.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <optional>
#include <thread>

#include "controllerFixture.h"
#include "liveSyncSession.h"
#include "mfcHost.h"
#include "wxTestEnvironment.h"
#include "nimbWxApp.h"
#include "plugInServicesRegistered.h"

namespace {

using nimbtest::WxEnvironment;

constexpr int kBusy = 10;

// Lets the shown dialog lay itself out and paint.
void letPaint() {
  for (int i = 0; i < 20; ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(10000);
  }
}

void saveScreenshot(const char* file) {
  GdkWindow* root = gdk_get_default_root_window();
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
  if (picture != nullptr) {
    gdk_pixbuf_save(picture, file, "png", nullptr, nullptr);
    g_object_unref(picture);
  }
}

class BusyWaitTest : public ControllerFixture {
 protected:
  void SetUp() override {
    if (!WxEnvironment::started) GTEST_SKIP() << "no display: wxWidgets did not start";
    ControllerFixture::SetUp();
    ASSERT_TRUE(client->start(doc));
    settle();
  }
  void TearDown() override {
    if (!WxEnvironment::started) return;
    mfchost::setDialogShownListener({});
    mfchost::setDialogCreateListener({});
    ControllerFixture::TearDown();
  }
  PlugInServicesRegistered services;  // the Settings command shows the plug-in's dialog
  // The renderer answers busy `times` times, then `code`.
  static void busyFor(int times, int code) {
    std::deque<int> codes(static_cast<std::size_t>(times), kBusy);
    codes.push_back(code);
    nimbrecorder::scriptCodes("NimbProcessedSyncConnect", codes);
  }
  static wxWindow* find(const char* name) {
    for (wxWindow* top : wxTopLevelWindows) {
      if (wxWindow* w = wxWindow::FindWindowByName(name, top)) return w;
    }
    return nullptr;
  }
};

TEST_F(BusyWaitTest, AShortBusySpellShowsNoDialog) {
  int shown = 0;
  mfchost::setDialogCreateListener([&] { ++shown; });
  busyFor(1, 0);  // one pause of 10 ms: well inside the 64 ms
  EXPECT_EQ(client->waitForRenderer(client->session), 0);
  EXPECT_EQ(shown, 0);
}

TEST_F(BusyWaitTest, ALongBusySpellShowsTheDialogUntilTheAnswer) {
  std::wstring title;
  bool animated = false;
  int width = 0, height = 0;
  // NIMB_DIALOG_SCREENSHOT=<file.png> saves a picture of the screen while the dialog shows.
  const char* screenshot = std::getenv("NIMB_DIALOG_SCREENSHOT");
  mfchost::setDialogShownListener([&](HWND window) {
    title = mfchost::dialogTitle(window);
    letPaint();
    mfchost::dialogSize(window, &width, &height);
    auto* animation = dynamic_cast<wxAnimationCtrl*>(find("animationctrl"));
    animated = animation != nullptr && animation->IsPlaying() && animation->GetAnimation().IsOk() &&
               animation->GetAnimation().GetSize() == wxSize(48, 48);
    if (screenshot != nullptr) saveScreenshot(screenshot);
    busyFor(3, 2);  // the renderer is done soon after the dialog showed, however long that took
  });
  busyFor(100000, 2);
  const int asked = callCount("NimbProcessedSyncConnect");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(client->waitForRenderer(client->session), 2);
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(64));
  EXPECT_EQ(title, L"Rhino Nimb ZariRida");
  EXPECT_TRUE(animated);
  EXPECT_GT(width, 0);
  EXPECT_LT(width, 400);  // sized to its content, not the template's 750 pixels
  EXPECT_TRUE(mfchost::openDialogs().empty());
  // The worker asked at most about 100 times a second, and not at all after the answer.
  const auto asks = callCount("NimbProcessedSyncConnect") - asked;
  EXPECT_LE(asks, std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() / 10 + 2);
  client->stop();
  settle();
  EXPECT_EQ(callCount("NimbProcessedSyncConnect") - asked, asks);
}

TEST_F(BusyWaitTest, AnAnswerBeforeTheWindowExistsStillClosesTheDialog) {
  // The worker finishes while the dialog's window is being made: its message finds no window.
  // (Whether the window is mapped before it closes itself is up to the display.)
  int created = 0;
  mfchost::setDialogCreateListener([&] {
    ++created;
    while (callCount("NimbProcessedSyncConnect") < 12) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  });
  busyFor(10, 0);
  EXPECT_EQ(client->waitForRenderer(client->session), 0);
  EXPECT_EQ(created, 1) << "the wait is to have made its dialog after the answer came";
  EXPECT_TRUE(mfchost::openDialogs().empty());
}

TEST_F(BusyWaitTest, CancelEndsTheWaitAndTurnsLiveSyncOffKeepingTheChanges) {
  ASSERT_TRUE(doc->DeleteObject(doc->ObjectAt(0)));
  ASSERT_TRUE(client->pushEngine()->hasPendingChanges());
  mfchost::setDialogShownListener([&](HWND) {
    auto* cancel = dynamic_cast<wxButton*>(find("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    wxCommandEvent click(wxEVT_BUTTON, cancel->GetId());
    click.SetEventObject(cancel);
    cancel->GetEventHandler()->ProcessEvent(click);
  });
  busyFor(100000, 0);  // busy for much longer than the test runs
  const int asked = callCount("NimbProcessedSyncConnect");
  EXPECT_EQ(client->waitForRenderer(client->session), NimbClient::kWaitCancelled);
  EXPECT_LT(callCount("NimbProcessedSyncConnect") - asked, 200);
  EXPECT_FALSE(client->pushEngine()->isLiveSyncOn());
  EXPECT_TRUE(client->pushEngine()->hasPendingChanges());
  EXPECT_TRUE(NimbClient::syncState()->connected);
  EXPECT_NE(rhinohost::commandLine().find("cancelled"), std::string::npos);
  settle();  // idle does not wait again: live sync is off
  EXPECT_TRUE(mfchost::openDialogs().empty());
  nimbrecorder::scriptCodes("NimbProcessedSyncConnect", {});
}

TEST_F(BusyWaitTest, IdleWorkAndAStopInsideTheWaitRunAfterIt) {
  ASSERT_TRUE(doc->DeleteObject(doc->ObjectAt(0)));
  const int sends = callCount("NimbSendRaw");
  const NimbSession session = client->session;
  bool stillConnectedAfterStop = false;
  mfchost::setDialogShownListener([&](HWND) {
    // The dialog's loop has run idle rounds by now: the pending change was not pushed.
    EXPECT_EQ(callCount("NimbSendRaw"), sends);
    client->stop();
    stillConnectedAfterStop = client->session == session;
    busyFor(3, 0);
  });
  busyFor(100000, 0);
  EXPECT_EQ(client->waitForRenderer(session), 0);
  EXPECT_TRUE(stillConnectedAfterStop);
  settle();
  EXPECT_EQ(client->session, nullptr);
  EXPECT_TRUE(nimbrecorder::faults().empty()) << ::testing::PrintToString(nimbrecorder::faults());
}

TEST_F(BusyWaitTest, TheSettingsCommandOpensTheSettingsDialog) {
  std::wstring title;
  int width = 0, height = 0;
  // NIMB_SETTINGS_SCREENSHOT=<file.png> saves a picture of the screen while the dialog shows.
  const char* screenshot = std::getenv("NIMB_SETTINGS_SCREENSHOT");
  mfchost::setDialogShownListener([&](HWND window) {
    title = mfchost::dialogTitle(window);
    letPaint();
    mfchost::dialogSize(window, &width, &height);
    if (screenshot != nullptr) saveScreenshot(screenshot);
    mfchost::closeDialog(window);
  });
  EXPECT_TRUE(client->openSettings());
  EXPECT_GT(width, 0);
  EXPECT_LT(width, 750);  // sized to its content
  EXPECT_EQ(title, L"Rhino Nimb Settings");
  EXPECT_EQ(reports("S_setting").size(), 1u);
}

// The Settings command as the first command of the process: with a newer version announced it
// offers the download instead of its dialog; the next Settings command opens the dialog.
class SettingsCommandTest : public ControllerFixture {
 protected:
  void SetUp() override {
    if (!WxEnvironment::started) GTEST_SKIP() << "no display: wxWidgets did not start";
    ControllerFixture::SetUp();
    services.emplace();  // the update prompt and the settings dialog are the plug-in's
  }
  void TearDown() override {
    if (!WxEnvironment::started) return;
    mfchost::setDialogShownListener({});
    services.reset();
    ControllerFixture::TearDown();
  }
  std::optional<PlugInServicesRegistered> services;
};

TEST_F(SettingsCommandTest, FirstOffersTheUpdateAndTheNextOpensTheDialog) {
  updateReplyText =
      R"({"code":0,"data":{"canUpgrade":true,"address":"https://www.example.com/get","latestVersion":"1.2.0.0"}})";
  std::vector<std::wstring> dialogs;
  mfchost::setDialogShownListener([&](HWND window) {
    dialogs.push_back(mfchost::dialogTitle(window));
    mfchost::closeDialog(window);
  });
  win32host::queueBoxAnswer(IDCANCEL);

  EXPECT_FALSE(client->openSettings());
  const auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find(L"1.2.0.0"), std::wstring::npos) << "the update offer";
  EXPECT_TRUE(dialogs.empty());
  EXPECT_TRUE(reports("S_setting").empty());

  EXPECT_TRUE(client->openSettings());
  EXPECT_EQ(dialogs, std::vector<std::wstring>{L"Rhino Nimb Settings"});
  EXPECT_EQ(win32host::shownBoxes().size(), 1u) << "offered once only";
  EXPECT_EQ(reports("S_setting").size(), 1u);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WxEnvironment);
  return RUN_ALL_TESTS();
}
