// Host controls for the message boxes and task dialogs of the win32 stand-in (and of the other
// stand-ins that show boxes, such as RhinoMessageBox). The plug-in never calls these.
//
// Every box shown is recorded. A box is answered, in this order: by the interactive presenter
// when the host runs interactively; else by the next queued answer (the host's answer script);
// else by the box's default button. A queued answer that names no button of the box is not
// used: the default button answers and a warning goes to stderr.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "windows.h"

namespace win32host {

struct BoxButton {
  int id = 0;
  std::wstring text;  // what the button says ("OK", "Yes", or the caller's custom text)
  bool custom = false;
};

struct ShownBox {
  std::string kind;  // "MessageBoxW", "RhinoMessageBox" or "TaskDialog"
  HWND owner = nullptr;
  std::wstring caption;            // window title
  std::wstring text;               // message-box text; a task dialog's content
  std::wstring instruction;        // a task dialog's main instruction (empty for message boxes)
  UINT flags = 0;                  // MB_* flags; a task dialog's dwFlags
  int commonButtons = 0;           // a task dialog's dwCommonButtons
  int icon = 0;                    // MB_ICON* value; for task dialogs the same values (0x10, 0x30, 0x40) or 0
  std::vector<BoxButton> buttons;  // in the order shown
  int defaultButton = 0;
  int answer = 0;  // filled when the box is closed
};

// Shows a box built by a stand-in: records it, answers it, returns the answer.
int showBox(ShownBox box);
// Builds a message box of the given kind from MB_* flags (buttons, icon, default button) and shows it.
int showMessageBox(const char* kind, HWND owner, const wchar_t* text, const wchar_t* caption, UINT type);

std::vector<ShownBox> shownBoxes();
void clearShownBoxes();

// Answers given to the next boxes, in order.
void queueBoxAnswer(int buttonId);
void clearBoxAnswers();
std::size_t pendingBoxAnswers();
// Reads an answer script: one answer a line, a button name (OK, Cancel, Abort, Retry, Ignore,
// Yes, No, Close) or a number; '#' starts a comment. A line that otherAnswer takes (it returns
// true) is an answer for another kind of dialog and is left to it. Returns false (with a reason)
// on an unreadable file or an unknown word, queuing nothing.
bool loadBoxAnswerScript(const std::string& path, std::string* error,
                         const std::function<bool(const std::string& line)>& otherAnswer = {});

// Interactive presenting: when on, boxes go to the presenter (the terminal by default; a
// graphical stand-in may install a real dialog) instead of the queue.
void setInteractive(bool interactive);
bool interactive();
// A presenter returns the pressed button's id, or 0 when it cannot show the box (the terminal
// then asks).
using BoxPresenter = std::function<int(const ShownBox&)>;
void setBoxPresenter(BoxPresenter presenter);

// The name of a standard button id ("OK", "Cancel", ...), or its number as text.
std::wstring buttonName(int id);

}  // namespace win32host
