/*
 * Builds a Windows task dialog from the message-box-style fields of TaskDialogBox. The constructor
 * creates four empty button records. setContent and splitText decide whether the text becomes a
 * main instruction above a separate content. show copies the object, maps the MB_ icon and button
 * type onto task dialog icons and buttons, and calls TaskDialogIndirect, which is looked up at run
 * time in the system comctl32. Buttons with a custom text go in as custom buttons and the rest as
 * standard ones.
 */
#include "taskDialogBox.h"

#include "afxwin.h"
#include "uiThread.h"

namespace {

// Looked up once per process. "comctl32.dll" is taken from the system folder only: a bare
// name on the default search path would load a copy planted beside the document or in the
// current folder.
PFN_TaskDialogIndirect taskDialogIndirect() {
  // The function is looked up once, because the static is initialised only once. A failed load or
  // lookup is kept as null, so show then returns IDCANCEL.
  static const PFN_TaskDialogIndirect function = []() -> PFN_TaskDialogIndirect {
    HMODULE module = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<PFN_TaskDialogIndirect>(GetProcAddress(module, "TaskDialogIndirect"));
  }();
  return function;
}

}  // namespace

TaskDialogBox::TaskDialogBox(HWND ownerWindow, std::wstring textValue, std::wstring titleValue, int iconValue)
    : owner(ownerWindow),
      buttons(4, TASKDIALOG_BUTTON{0, nullptr}),
      title(std::move(titleValue)),
      text(std::move(textValue)),
      icon(iconValue) {}

void TaskDialogBox::setYesNoButtons(std::wstring yes, std::wstring no) {
  yesText = std::move(yes);
  noText = std::move(no);
  buttonType = MB_YESNO;
}

void TaskDialogBox::setContent(std::wstring value) {
  content = std::move(value);
  splitText();
}

void TaskDialogBox::splitText() {
  if (!content.empty()) return;
  auto lineFeed = text.find(L'\n');
  // Example: "Save?\n\nDetails" gives the text "Save?" and the content "Details". A single line
  // feed, or one at the very end, leaves both as they are.
  if (lineFeed == std::wstring::npos || lineFeed + 1 >= text.size() || text[lineFeed + 1] != L'\n') return;
  content = text.substr(lineFeed + 2);
  text.erase(lineFeed);
}

int TaskDialogBox::show() const {
  requireUiThread(UiOperation::taskDialog);
  PFN_TaskDialogIndirect taskDialog = taskDialogIndirect();
  if (taskDialog == nullptr) return IDCANCEL;

  // A copy keeps every text alive and unchanged for the length of the call.
  TaskDialogBox box(*this);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(TASKDIALOGCONFIG);
  config.hwndParent = box.owner;
  config.hInstance = AfxGetInstanceHandle();
  config.dwFlags = TDF_SIZE_TO_CONTENT | TDF_POSITION_RELATIVE_TO_WINDOW | TDF_EXPAND_FOOTER_AREA;
  config.pszWindowTitle = box.title.c_str();
  // With a content, the text shows as the larger main instruction above it; without one, the text
  // itself is the content.
  if (!box.content.empty()) {
    config.pszMainInstruction = box.text.c_str();
    config.pszContent = box.content.c_str();
  } else {
    config.pszContent = box.text.c_str();
  }
  switch (box.icon) {
    case MB_ICONERROR:
      config.pszMainIcon = TD_ERROR_ICON;
      break;
    case MB_ICONWARNING:
      config.pszMainIcon = TD_WARNING_ICON;
      break;
    case MB_ICONINFORMATION:
      config.pszMainIcon = TD_INFORMATION_ICON;
      break;
    default:
      break;
  }

  struct Button {
    int id;
    TASKDIALOG_COMMON_BUTTON_FLAGS standard;
    const std::wstring* customText;
  };
  const Button ok{IDOK, TDCBF_OK_BUTTON, &box.okText};
  const Button cancel{IDCANCEL, TDCBF_CANCEL_BUTTON, &box.cancelText};
  const Button yes{IDYES, TDCBF_YES_BUTTON, &box.yesText};
  const Button no{IDNO, TDCBF_NO_BUTTON, &box.noText};
  std::vector<Button> wanted;
  switch (box.buttonType) {
    case MB_OK:
      wanted = {ok};
      break;
    case MB_OKCANCEL:
      wanted = {ok, cancel};
      break;
    case MB_YESNOCANCEL:
      wanted = {yes, no, cancel};
      break;
    case MB_YESNO:
      wanted = {yes, no};
      break;
    default:
      break;  // none: the task dialog shows its own OK
  }
  UINT customCount = 0;
  for (const Button& b : wanted) {
    if (!b.customText->empty()) {
      // Custom records fill the slots in order; at most three buttons are wanted, within the four
      // records the constructor creates.
      box.buttons[customCount++] = TASKDIALOG_BUTTON{b.id, b.customText->c_str()};
    } else {
      config.dwCommonButtons |= b.standard;
    }
  }
  config.cButtons = customCount;
  // Example: MB_YESNO with only yesText set gives cButtons 1 (IDYES, custom) plus TDCBF_NO_BUTTON.
  config.pButtons = customCount > 0 ? box.buttons.data() : nullptr;

  int pressed = 0;
  HRESULT result = taskDialog(&config, &pressed, nullptr, nullptr);
  // A failed call gives IDCANCEL, as when the function could not be found.
  return FAILED(result) ? IDCANCEL : pressed;
}
