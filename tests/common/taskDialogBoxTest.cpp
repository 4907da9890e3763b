// The task dialog as the stand-in's comctl32 records it.
#include <gtest/gtest.h>

#include "taskDialogBox.h"
#include "win32HostBoxes.h"

namespace {

struct ButtonsCase {
  const char* name;
  int buttonType;
  std::wstring yes, no, ok, cancel;
  int commonButtons;
  // These are the buttons recorded with their own text, in recorded order.
  std::vector<std::pair<int, std::wstring>> custom;  // in order
  std::vector<int> shown;                            // every button id shown, in order
};

TEST(TaskDialogBox, ButtonsFollowTheTypeAndTheCustomTexts) {
  // An empty text keeps a button as a common flag. A non-empty text drops that flag and adds a
  // custom button. Custom buttons come first, so a custom no is listed before the standard yes.
  // Abort, retry and ignore set no flag and no custom button, yet an OK is recorded.
  const ButtonsCase cases[] = {
      {"ok", MB_OK, L"", L"", L"", L"", TDCBF_OK_BUTTON, {}, {IDOK}},
      {"ok cancel", MB_OKCANCEL, L"", L"", L"", L"", TDCBF_OK_BUTTON | TDCBF_CANCEL_BUTTON, {}, {IDOK, IDCANCEL}},
      {"yes no cancel",
       MB_YESNOCANCEL,
       L"",
       L"",
       L"",
       L"",
       TDCBF_YES_BUTTON | TDCBF_NO_BUTTON | TDCBF_CANCEL_BUTTON,
       {},
       {IDYES, IDNO, IDCANCEL}},
      {"yes no, both custom",
       MB_YESNO,
       L"Sync",
       L"Later",
       L"",
       L"",
       0,
       {{IDYES, L"Sync"}, {IDNO, L"Later"}},
       {IDYES, IDNO}},
      {"standard yes beside a custom no",
       MB_YESNO,
       L"",
       L"Later",
       L"",
       L"",
       TDCBF_YES_BUTTON,
       {{IDNO, L"Later"}},
       {IDNO, IDYES}},
      {"custom ok with standard cancel",
       MB_OKCANCEL,
       L"",
       L"",
       L"Go",
       L"",
       TDCBF_CANCEL_BUTTON,
       {{IDOK, L"Go"}},
       {IDOK, IDCANCEL}},
      // Abort, retry, ignore is not offered: the task dialog shows its own OK.
      {"abort retry ignore shows only OK", MB_ABORTRETRYIGNORE, L"", L"", L"", L"", 0, {}, {IDOK}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    win32host::clearShownBoxes();
    // Each case uses a fresh box and sets the public text fields directly rather than through
    // setYesNoButtons.
    TaskDialogBox box(nullptr, L"text", L"Information", MB_ICONINFORMATION);
    box.buttonType = c.buttonType;
    box.yesText = c.yes;
    box.noText = c.no;
    box.okText = c.ok;
    box.cancelText = c.cancel;
    box.show();
    auto shown = win32host::shownBoxes();
    ASSERT_EQ(shown.size(), 1u);
    const auto& r = shown[0];
    EXPECT_EQ(r.kind, "TaskDialog");
    EXPECT_EQ(r.flags, 0x1001040u);
    // The recorded flags are the same for every button type; only the buttons vary.
    EXPECT_EQ(r.commonButtons, c.commonButtons);
    std::vector<std::pair<int, std::wstring>> custom;
    std::vector<int> ids;
    for (const auto& b : r.buttons) {
      if (b.custom) custom.emplace_back(b.id, b.text);
      ids.push_back(b.id);
    }
    EXPECT_EQ(custom, c.custom);
    EXPECT_EQ(ids, c.shown);
  }
}

TEST(TaskDialogBox, YesNoBoxWithContentAnswersThePressedButton) {
  win32host::clearShownBoxes();
  TaskDialogBox box(reinterpret_cast<HWND>(0x10), L"Question\n\nDetails follow.", L"Information", MB_ICONWARNING);
  // The empty yes text keeps the standard yes. The empty content lets show() split the text at its
  // blank line into instruction and body.
  box.setYesNoButtons(L"", L"Not now");
  box.setContent(L"");
  // Each show() returns the next queued answer, so the two calls return IDNO, then IDYES.
  win32host::queueBoxAnswer(IDNO);
  EXPECT_EQ(box.show(), IDNO);
  win32host::queueBoxAnswer(IDYES);
  EXPECT_EQ(box.show(), IDYES);
  auto shown = win32host::shownBoxes();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, L"Information");
  EXPECT_EQ(shown[0].instruction, L"Question");
  EXPECT_EQ(shown[0].text, L"Details follow.");
  EXPECT_EQ(shown[0].icon, static_cast<int>(MB_ICONWARNING));
  EXPECT_EQ(shown[0].owner, reinterpret_cast<HWND>(0x10));
}

TEST(TaskDialogBox, TextWithoutContentIsTheContentAndIconsMap) {
  // Error, warning and information are recorded with their own MB values. Question and no icon are
  // both recorded as 0.
  const std::pair<int, int> icons[] = {
      {MB_ICONERROR, 0x10}, {MB_ICONWARNING, 0x30}, {MB_ICONINFORMATION, 0x40}, {MB_ICONQUESTION, 0}, {0, 0}};
  for (auto [icon, recorded] : icons) {
    win32host::clearShownBoxes();
    TaskDialogBox(nullptr, L"only text", L"t", icon).show();
    auto r = win32host::shownBoxes().at(0);
    // Text without a blank line leaves the instruction empty and becomes the body.
    EXPECT_EQ(r.instruction, L"");
    EXPECT_EQ(r.text, L"only text");
    EXPECT_EQ(r.icon, recorded) << icon;
  }
}

struct SplitCase {
  std::wstring text, content;
  std::wstring wantText, wantContent;
};

// The text splits only where the first line feed is followed by a second. Everything after that
// blank line, later blank lines included, becomes the content. A content that is already set stops
// any split.
TEST(TaskDialogBox, SplitText) {
  const SplitCase cases[] = {
      {L"first\n\nsecond", L"", L"first", L"second"},
      {L"first\n\nsecond\n\nthird", L"", L"first", L"second\n\nthird"},
      {L"first\nx\n\nsecond", L"", L"first\nx\n\nsecond", L""},  // the first line feed decides
      {L"first\n", L"", L"first\n", L""},                        // a line feed as the last character
      {L"first\n\n", L"", L"first", L""},
      {L"no break", L"", L"no break", L""},
      {L"first\n\nsecond", L"kept", L"first\n\nsecond", L"kept"},  // content already set
  };
  for (const auto& c : cases) {
    TaskDialogBox box(nullptr, c.text, L"", 0);
    box.content = c.content;
    box.splitText();
    EXPECT_EQ(box.text, c.wantText);
    EXPECT_EQ(box.content, c.wantContent);
  }
}

}  // namespace
