// The settings dialog on a real window (run under a display, e.g. xvfb-run): its content, and the
// check-version button's two answers. Message boxes are answered through wx's modal-dialog hook.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/stattext.h>

#include "mfcHost.h"
#include "wxTestEnvironment.h"
#include "nimbPluginRecorder.h"
#include "nimbReporter.h"
#include "nimbWxApp.h"
#include "settingsPanel.h"
#include "statlibRecord.h"
#include "updateCheck.h"
#include "win32Host.h"
#include "win32HostShell.h"
#include "windows.h"

namespace {

using nimbtest::WxEnvironment;

// Answers every modal dialog with a fixed button and keeps what the message boxes said.
class AnsweringHook : public wxModalDialogHook {
 public:
  // The hook is registered for exactly its own lifetime, so only dialogs that open while a test's
  // local hook exists are answered by it. A non-zero return from Enter makes wx skip showing the
  // dialog and hand that value back as the dialog's result.
  explicit AnsweringHook(int answer) : answer(answer) { Register(); }
  ~AnsweringHook() override { Unregister(); }

  struct Shown {
    std::wstring message;
    std::wstring caption;
    long style = 0;
  };
  std::vector<Shown> shown;

 protected:
  // Every modal dialog gets `answer` without being shown. Only message boxes are recorded in
  // `shown`; any other dialog is answered but leaves no trace.
  int Enter(wxDialog* dialog) override {
    if (auto* box = dynamic_cast<wxMessageDialog*>(dialog); box != nullptr) {
      shown.push_back({box->GetMessage().ToStdWstring(), box->GetTitle().ToStdWstring(), box->GetMessageDialogStyle()});
    }
    return answer;
  }
  void Exit(wxDialog*) override {}

 private:
  int answer;
};

constexpr const char* kUpgradeReply =
    R"({"code":0,"data":{"canUpgrade":true,"address":"https://www.example.com/get?v=1.2","latestVersion":"1.2.0.0"}})";

// The dialog's texts on a system of each language (chosen when they are shown).
struct Language {
  const char* name;
  LANGID id;
  const wchar_t* title;
  const wchar_t* button;
  const wchar_t* version;
  const wchar_t* newest;
  const wchar_t* newer;
};
// The expected texts per language, checked against what the dialog and the message boxes display
// while that system language is set.
const Language kEnglish = {"English",
                           0x0409,
                           L"Rhino Nimb Settings",
                           L"CHECK VERSION",
                           L"Current version: 1.1.2.0005",
                           L"This is already the newest version: 1.1.2.0005",
                           L"Latest Nimb Sync Version Available: 1.2.0.0\nCurrent Nimb Sync Version: 1.1.2.0005"};
const Language kChinese = {"Chinese",
                           0x0804,
                           L"Rhino Nimb 设置",
                           L"检测版本",
                           L"当前版本: 1.1.2.0005",
                           L"已经是最新版本: 1.1.2.0005",
                           L"新的可获得Nimb同步插件版本: 1.2.0.0\n"
                           L"当前的Nimb同步插件版本: 1.1.2.0005"};
// Makes gtest print a parameter by its name in failure messages and test output.
void PrintTo(const Language& l, std::ostream* os) { *os << l.name; }

class SettingsPanelTest : public testing::Test {
 protected:
  // Skips the test when the wx environment did not start. Otherwise it resets the language,
  // plug-in folder, recorder, report properties and shell log. A shell result of 42 is above 32,
  // which by the ShellExecute convention counts as success.
  void SetUp() override {
    if (!WxEnvironment::started) GTEST_SKIP() << "no display: wxWidgets did not start";
    win32host::setSystemDefaultLangID(kEnglish.id);
    nimbtest::useProgramFolderAsPlugInFolder();
    nimbrecorder::reset();
    initCommonReportProperties();
    win32host::clearShellCalls();
    win32host::setShellExecuteResult(42);
  }
  // Undoes every piece of shared state that SetUp or a test set, so the next test does not inherit
  // a language, a dialog listener or a stored reply.
  void TearDown() override {
    win32host::setSystemDefaultLangID(0);
    mfchost::setDialogShownListener({});
    updateReplyText.clear();
    CommonReportProperties.clear();
    nimbtest::clearPlugInFolder();
  }

  // Keeps only the recorded reports whose "event" equals `event`, each reduced to its parameter
  // map.
  std::vector<std::map<std::string, std::string>> reports(const std::string& event) const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& r : record.reports()) {
      if (r["event"] == event) out.push_back(nimbtest::paramsOf(r));
    }
    return out;
  }

  nimbtest::StatlibRecord record;
};

template <typename T>
T* child(wxWindow* parent, const char* name) {
  // Searches below `parent` only. A window of the right name but the wrong type comes back null.
  return dynamic_cast<T*>(wxWindow::FindWindowByName(name, parent));
}

class SettingsPanelLanguage : public SettingsPanelTest, public testing::WithParamInterface<Language> {
 protected:
  // Runs the base SetUp first, so its resets and skip still apply, then replaces its English
  // language with the parameter's.
  void SetUp() override {
    SettingsPanelTest::SetUp();
    win32host::setSystemDefaultLangID(GetParam().id);
  }
};

TEST_P(SettingsPanelLanguage, DialogShowsTheVersionAndTheButtonSaysTheVersionIsNewestWithoutAReply) {
  const Language& texts = GetParam();
  AnsweringHook hook(wxID_OK);
  std::wstring title, buttonLabel, versionText;
  long panelStyle = 0;
  // Runs while the modal settings dialog is open. It reads the controls, clicks the button, then
  // closes the window so that showSettingsDialog can return.
  mfchost::setDialogShownListener([&](HWND window) {
    title = mfchost::dialogTitle(window);
    wxWindow* top = nullptr;
    // Picks the top-level window that contains a child named "panel", which is the settings dialog
    // rather than some other wx window.
    for (wxWindow* w : wxTopLevelWindows) {
      if (wxWindow::FindWindowByName("panel", w) != nullptr) top = w;
    }
    ASSERT_NE(top, nullptr);
    auto* panel = child<wxPanel>(top, "panel");
    auto* button = child<wxButton>(top, "button");
    auto* text = child<wxStaticText>(top, "staticText");
    ASSERT_TRUE(panel && button && text);
    panelStyle = panel->GetWindowStyleFlag();
    buttonLabel = button->GetLabel().ToStdWstring();
    versionText = text->GetLabel().ToStdWstring();
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    // Runs the button's handler synchronously, so the version check and its message box (answered
    // by the hook) finish before the dialog is closed.
    button->GetEventHandler()->ProcessEvent(click);
    mfchost::closeDialog(window);
  });

  showSettingsDialog();

  EXPECT_EQ(title, texts.title);
  EXPECT_EQ(buttonLabel, texts.button);
  EXPECT_EQ(versionText, texts.version);
  // Only the tab-traversal and border bits are compared. The panel must allow tab traversal and
  // have no border.
  EXPECT_EQ(panelStyle & (wxTAB_TRAVERSAL | wxBORDER_MASK), wxTAB_TRAVERSAL | wxBORDER_NONE);
  ASSERT_EQ(hook.shown.size(), 1u);
  EXPECT_EQ(hook.shown[0].message, texts.newest);
  EXPECT_EQ(hook.shown[0].caption, L"Rhino Nimb ZariRida");
  // No reply is stored, which is treated as "already newest", so nothing is handed to the shell.
  EXPECT_TRUE(win32host::shellCalls().empty());
  auto settings = reports("S_setting");
  ASSERT_EQ(settings.size(), 1u);
  EXPECT_EQ(settings[0]["operation"], "");
  EXPECT_EQ(settings[0]["setting"], "");
}

// A non-zero code, a canUpgrade given as text and a reply that is not JSON each show the "newest"
// message. A fresh hook per reply makes `shown` start empty each time.
TEST_F(SettingsPanelTest, InvalidRepliesCountAsNoUpdate) {
  for (const char* reply :
       {R"({"code":1,"data":{"canUpgrade":true,"address":"https://a.b","latestVersion":"2"}})",
        R"({"code":0,"data":{"canUpgrade":"true","address":"https://a.b","latestVersion":"2"}})", "<html>"}) {
    AnsweringHook hook(wxID_OK);
    updateReplyText = reply;
    onCheckVersion(L"1.1.2.0005");
    ASSERT_EQ(hook.shown.size(), 1u) << reply;
    EXPECT_EQ(hook.shown[0].message, L"This is already the newest version: 1.1.2.0005");
  }
  EXPECT_TRUE(win32host::shellCalls().empty());
}

TEST_P(SettingsPanelLanguage, NewerVersionOkOpensTheAddressAndReports) {
  AnsweringHook hook(wxID_OK);
  updateReplyText = kUpgradeReply;
  onCheckVersion(L"1.1.2.0005");
  ASSERT_EQ(hook.shown.size(), 1u);
  EXPECT_EQ(hook.shown[0].message, GetParam().newer);
  EXPECT_EQ(hook.shown[0].caption, L"Rhino Nimb ZariRida");
  // The offer box includes a Cancel button, so the user can decline the update.
  EXPECT_TRUE(hook.shown[0].style & wxCANCEL);
  auto calls = win32host::shellCalls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, "explorer.exe");
  EXPECT_EQ(calls[0].parameters, "https://www.example.com/get?v=1.2");
  auto events = reports("S_management");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["operation"], "upgrade");
  EXPECT_EQ(events[0]["result"], "success");
}

INSTANTIATE_TEST_SUITE_P(Languages, SettingsPanelLanguage, testing::Values(kEnglish, kChinese),
                         [](const testing::TestParamInfo<Language>& info) { return std::string(info.param.name); });

// With Cancel answered, nothing is opened and no S_management event is recorded.
TEST_F(SettingsPanelTest, NewerVersionCancelOpensNothing) {
  AnsweringHook hook(wxID_CANCEL);
  updateReplyText = kUpgradeReply;
  onCheckVersion(L"1.1.2.0005");
  EXPECT_EQ(hook.shown.size(), 1u);
  EXPECT_TRUE(win32host::shellCalls().empty());
  EXPECT_TRUE(reports("S_management").empty());
}

TEST_F(SettingsPanelTest, UnsafeAddressIsNotOpenedAndReportsFail) {
  AnsweringHook hook(wxID_OK);
  updateReplyText =
      R"({"code":0,"data":{"canUpgrade":true,"address":"file:///C:/Windows/System32/calc.exe","latestVersion":"9"}})";
  onCheckVersion(L"1.1.2.0005");
  EXPECT_TRUE(win32host::shellCalls().empty());
  auto events = reports("S_management");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["result"], "fail");
}

}  // namespace

// Registers the wx environment, whose start-up state decides whether each fixture's SetUp skips.
// gtest owns the environment once it is added.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WxEnvironment);
  return RUN_ALL_TESTS();
}
