// A message-box-like wrapper of the Windows task dialog, with custom button texts.
// User-interface thread only.
#pragma once

#include <string>
#include <vector>

#include "commctrl.h"
#include "windows.h"

class TaskDialogBox {
 public:
  // icon: MB_ICONERROR (16), MB_ICONWARNING (48) or MB_ICONINFORMATION (64); other values show
  // no icon. The box starts as an OK box without content and with standard button texts.
  TaskDialogBox(HWND owner, std::wstring text, std::wstring title, int icon);

  // Yes and No buttons; an empty text keeps that button's standard text.
  void setYesNoButtons(std::wstring yesText, std::wstring noText);
  // The second, smaller text; then splitText.
  void setContent(std::wstring content);
  // Only while there is no content: when the first line feed of the text is directly followed by
  // a second one, the text after the pair becomes the content and the text before it stays.
  void splitText();
  // Shows the task dialog modally. Returns the pressed button's id (IDOK, IDCANCEL, IDYES,
  // IDNO), or IDCANCEL when the task dialog is unavailable or fails.
  int show() const;

  HWND owner;
  std::vector<TASKDIALOG_BUTTON> buttons;  // four records, filled when shown
  std::wstring title;
  std::wstring text;     // the main instruction when there is a content, else the content
  std::wstring content;  // empty at first
  int icon;
  int buttonType = 0;  // MB_OK, MB_OKCANCEL, MB_YESNOCANCEL or MB_YESNO
  std::wstring yesText, noText, okText, cancelText;
};
