// Message boxes and task dialogs of the stand-ins: what tests of the plug-in read back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "commctrl.h"
#include "rhinoSdk.h"
#include "testSupport.h"
#include "win32HostBoxes.h"
#include "windows.h"

namespace {

// Each test starts with no recorded boxes, no queued answers and no interactive presenter in use.
class Boxes : public ::testing::Test {
 protected:
  void SetUp() override {
    win32host::clearShownBoxes();
    win32host::clearBoxAnswers();
    win32host::setInteractive(false);
  }
};

// The ids are kept in the order the box lists its buttons.
std::vector<int> ids(const win32host::ShownBox& box) {
  std::vector<int> v;
  for (const auto& b : box.buttons) v.push_back(b.id);
  return v;
}

TEST_F(Boxes, MessageBoxIsRecordedAndAnsweredByItsDefaultButton) {
  struct Case {
    UINT type;
    std::vector<int> buttons;
    int answer;
  };
  // With nothing queued, each box answers with its default button: the first, unless MB_DEFBUTTON2
  // or MB_DEFBUTTON3 picks the second or third.
  const Case cases[] = {
      {MB_OK | MB_ICONINFORMATION, {IDOK}, IDOK},
      {MB_OKCANCEL | MB_ICONWARNING, {IDOK, IDCANCEL}, IDOK},
      {MB_YESNO, {IDYES, IDNO}, IDYES},
      {MB_YESNO | MB_DEFBUTTON2, {IDYES, IDNO}, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MessageBoxW(nullptr, L"text", L"caption", c.type), c.answer);
  }
  auto boxes = win32host::shownBoxes();
  // Each call leaves exactly one record, in the order the calls were made.
  ASSERT_EQ(boxes.size(), std::size(cases));
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].kind, "MessageBoxW");
    EXPECT_EQ(boxes[i].caption, L"caption");
    EXPECT_EQ(boxes[i].text, L"text");
    EXPECT_EQ(boxes[i].flags, cases[i].type);
    EXPECT_EQ(ids(boxes[i]), cases[i].buttons);
    EXPECT_EQ(boxes[i].answer, cases[i].answer);
  }
  // The icon is taken from the flags; only the first case checks it.
  EXPECT_EQ(boxes[0].icon, static_cast<int>(MB_ICONINFORMATION));
}

TEST_F(Boxes, QueuedAnswersAreUsedInOrderAndOnlyWhenTheBoxHasThatButton) {
  win32host::queueBoxAnswer(IDCANCEL);
  win32host::queueBoxAnswer(IDNO);  // not a button of an OK box: the default answers
  win32host::queueBoxAnswer(IDNO);
  EXPECT_EQ(RhinoMessageBox(L"a", L"error", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(RhinoMessageBox(L"b", L"error", MB_OK), IDOK);
  EXPECT_EQ(MessageBoxW(nullptr, L"c", L"error", MB_YESNO), IDNO);
  // All three queued answers are used up. The IDNO that the OK box cannot take is therefore
  // consumed, not saved for the next box.
  EXPECT_EQ(win32host::pendingBoxAnswers(), 0u);
  auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].kind, "RhinoMessageBox");
  // RhinoMessageBox records the main window as its owner, and that owner is never null here.
  EXPECT_EQ(boxes[0].owner, RhinoApp().MainWnd());
  EXPECT_NE(boxes[0].owner, nullptr);
}

TEST_F(Boxes, AnswerScriptNamesButtonsOrNumbers) {
  nimbtest::TempDir dir;
  auto path = dir / "answers";
  { std::ofstream(path) << "# first the update prompt\nCancel\n  yes  \n7 # a number\n"; }
  std::string error;
  ASSERT_TRUE(win32host::loadBoxAnswerScript(path.string(), &error)) << error;
  // There are four lines but three answers: text after '#' is ignored, surrounding spaces are
  // trimmed, and button names match without regard to case. The numeric line is taken as a button
  // id, which the third box shows to be IDNO.
  EXPECT_EQ(win32host::pendingBoxAnswers(), 3u);
  EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_YESNO), IDYES);
  EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_YESNO), IDNO);

  { std::ofstream(path) << "OK\nperhaps\n"; }
  // One unknown word fails the whole load: the error names it, and even the valid OK before it is
  // not queued.
  EXPECT_FALSE(win32host::loadBoxAnswerScript(path.string(), &error));
  EXPECT_NE(error.find("perhaps"), std::string::npos);
  EXPECT_EQ(win32host::pendingBoxAnswers(), 0u);
}

TEST_F(Boxes, InteractivePresenterAnswersInsteadOfTheScript) {
  win32host::queueBoxAnswer(IDOK);
  // The presenter picks the last button, so the OK/Cancel box answers IDCANCEL. The queued IDOK is
  // left untouched.
  win32host::setBoxPresenter([](const win32host::ShownBox& box) { return box.buttons.back().id; });
  win32host::setInteractive(true);
  EXPECT_EQ(MessageBoxW(nullptr, L"t", L"c", MB_OKCANCEL), IDCANCEL);
  win32host::setInteractive(false);
  // SetUp does not reset the presenter, so it is cleared here.
  win32host::setBoxPresenter({});
  EXPECT_EQ(win32host::pendingBoxAnswers(), 1u);
}

// comctl32 resolves from the stand-in's own table, whatever lies in the current folder.
TEST_F(Boxes, Comctl32IsNeverLoadedFromTheSearchPath) {
  // The current folder holds a bogus comctl32.dll while the load runs. The old folder is restored
  // before the temporary folder is removed at the end of the scope.
  HMODULE module = nullptr;
  {
    nimbtest::TempDir folder;
    std::ofstream(folder / "comctl32.dll") << "not a module";
    auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.path());
    module = LoadLibraryW(L"comctl32.dll");
    std::filesystem::current_path(previous);
  }
  ASSERT_NE(module, nullptr);
  auto taskDialog = reinterpret_cast<PFN_TaskDialogIndirect>(GetProcAddress(module, "TaskDialogIndirect"));
  ASSERT_NE(taskDialog, nullptr);

  // One custom button plus the common Yes button. The record lists custom buttons first, then
  // common ones.
  TASKDIALOG_BUTTON custom[] = {{IDNO, L"Not now"}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.dwFlags = TDF_SIZE_TO_CONTENT;
  config.dwCommonButtons = TDCBF_YES_BUTTON;
  config.pszWindowTitle = L"Information";
  // The task dialog's warning icon is recorded as MB_ICONWARNING, the same as a message box's.
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszContent = L"content";
  config.cButtons = 1;
  config.pButtons = custom;
  // The queued IDNO matches the custom button's id, so it is the answer.
  win32host::queueBoxAnswer(IDNO);
  int pressed = 0;
  EXPECT_EQ(taskDialog(&config, &pressed, nullptr, nullptr), S_OK);
  EXPECT_EQ(pressed, IDNO);
  auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, "TaskDialog");
  EXPECT_EQ(boxes[0].icon, static_cast<int>(MB_ICONWARNING));
  ASSERT_EQ(boxes[0].buttons.size(), 2u);
  EXPECT_EQ(boxes[0].buttons[0].text, L"Not now");
  EXPECT_TRUE(boxes[0].buttons[0].custom);
  EXPECT_EQ(boxes[0].buttons[1].id, IDYES);
  FreeLibrary(module);
  EXPECT_EQ(LoadLibraryW(L"nosuchmodule.dll"), nullptr);
}

}  // namespace
