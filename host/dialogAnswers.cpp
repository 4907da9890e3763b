#include "dialogAnswers.h"

#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/modalhook.h>
#include <wx/radiobut.h>
#include <wx/window.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <iostream>
#include <optional>
#include <sstream>
#include <vector>

#include "mfcHost.h"

namespace dialoganswers {
namespace {

struct OptionsAnswer {
  std::optional<int> mode;  // index of the mode radio in the order the dialog shows them
  std::optional<bool> keep;
  std::optional<int> depth;  // 1 to 3
  bool cancel = false;
};

struct FileAnswer {
  bool cancel = false;
  std::string path;
};

std::deque<OptionsAnswer>& optionsAnswers() {
  static std::deque<OptionsAnswer> queue;
  return queue;
}
std::deque<FileAnswer>& fileAnswers() {
  static std::deque<FileAnswer> queue;
  return queue;
}
// true: press Cancel; false: let the dialog wait.
std::deque<bool>& busyAnswers() {
  static std::deque<bool> queue;
  return queue;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string trim(const std::string& s) {
  auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The windows below parent in creation order, depth first.
void collect(wxWindow* parent, std::vector<wxWindow*>& out) {
  for (wxWindow* child : parent->GetChildren()) {
    out.push_back(child);
    collect(child, out);
  }
}

void click(wxWindow* control, wxEventType type, int value) {
  wxCommandEvent event(type, control->GetId());
  event.SetEventObject(control);
  event.SetInt(value);
  control->GetEventHandler()->ProcessEvent(event);
}

// Whether a window below parent has that name. Names only: wx's own search falls back to labels,
// and a native container (every dialog of the plug-in wraps one) has no title to give.
bool hasChildNamed(wxWindow* parent, const wxString& name) {
  for (wxWindow* child : parent->GetChildren()) {
    if (child->GetName() == name || hasChildNamed(child, name)) return true;
  }
  return false;
}

// The content of a dialog of the plug-in: the top-level wx window holding children of both names.
wxWindow* contentWith(const wxString& first, const wxString& second) {
  for (wxWindow* top : wxTopLevelWindows) {
    if (hasChildNamed(top, first) && hasChildNamed(top, second)) return top;
  }
  return nullptr;
}

wxWindow* childNamed(wxWindow* parent, const wxString& name) {
  for (wxWindow* child : parent->GetChildren()) {
    if (child->GetName() == name) return child;
    if (wxWindow* found = childNamed(child, name)) return found;
  }
  return nullptr;
}

// The wait dialog: its animation and its Cancel button.
void answerBusyDialog(wxWindow* content) {
  if (busyAnswers().empty()) return;  // it waits until the renderer is ready
  const bool cancel = busyAnswers().front();
  busyAnswers().pop_front();
  if (!cancel) return;
  if (wxWindow* button = childNamed(content, "cancelButton")) click(button, wxEVT_BUTTON, 0);
}

void answerDialog(HWND dialog) {
  if (wxWindow* busy = contentWith("animationctrl", "cancelButton")) {
    answerBusyDialog(busy);
    return;
  }
  wxWindow* content = contentWith("check", "button");
  if (content == nullptr) return;  // not a dialog this script answers
  if (optionsAnswers().empty()) {
    std::cerr << "nimb-rhino: no answer for the export options dialog; closing it\n";
    mfchost::closeDialog(dialog);
    return;
  }
  OptionsAnswer answer = optionsAnswers().front();
  optionsAnswers().pop_front();
  if (answer.cancel) {
    mfchost::closeDialog(dialog);
    return;
  }
  std::vector<wxWindow*> windows;
  collect(content, windows);
  std::vector<wxRadioButton*> radios;
  wxCheckBox* check = nullptr;
  wxButton* button = nullptr;
  for (wxWindow* w : windows) {
    if (auto* r = dynamic_cast<wxRadioButton*>(w)) radios.push_back(r);
    if (auto* c = dynamic_cast<wxCheckBox*>(w); c != nullptr && check == nullptr) check = c;
    if (auto* b = dynamic_cast<wxButton*>(w); b != nullptr && button == nullptr) button = b;
  }
  if (radios.size() < 6 || check == nullptr || button == nullptr) {
    std::cerr << "nimb-rhino: the export options dialog lacks its controls; closing it\n";
    mfchost::closeDialog(dialog);
    return;
  }
  // The mode radios come first, then the depth radios.
  if (answer.mode) {
    radios[*answer.mode]->SetValue(true);
    click(radios[*answer.mode], wxEVT_RADIOBUTTON, 1);
  }
  if (answer.keep) {
    check->SetValue(*answer.keep);
    click(check, wxEVT_CHECKBOX, *answer.keep ? 1 : 0);
  }
  if (answer.depth && radios[2 + *answer.depth]->IsEnabled()) {
    radios[2 + *answer.depth]->SetValue(true);
    click(radios[2 + *answer.depth], wxEVT_RADIOBUTTON, 1);
  }
  click(button, wxEVT_BUTTON, 0);
}

class FileDialogHook : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    auto* files = dynamic_cast<wxFileDialog*>(dialog);
    if (files == nullptr) return wxID_NONE;
    // wxGTK's file dialog enters the hook a second time when it shows itself.
    if (files == answering) return wxID_NONE;
    if (fileAnswers().empty()) {
      std::cerr << "nimb-rhino: no answer for the file dialog; cancelling it\n";
      return wxID_CANCEL;
    }
    FileAnswer answer = fileAnswers().front();
    fileAnswers().pop_front();
    if (answer.cancel) return wxID_CANCEL;
    // GTK's chooser reports a name only once it is shown: the dialog opens, takes the folder and
    // the name, and is closed with OK as a user would.
    const wxFileName chosen(wxString::FromUTF8(answer.path));
    answering = files;
    files->CallAfter([files, chosen] {
      // Typed into the name field, a full path names the folder too, as when a user types it.
      gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(files->GetHandle()), chosen.GetFullPath().utf8_str());
      files->CallAfter([files] { files->EndModal(wxID_OK); });
    });
    return wxID_NONE;
  }
  void Exit(wxDialog* dialog) override {
    if (dialog == answering && !dialog->IsModal()) answering = nullptr;
  }

 private:
  wxDialog* answering = nullptr;
};

}  // namespace

bool takeLine(const std::string& line, std::string* error) {
  if (error) error->clear();
  std::string text = trim(line);
  auto space = text.find_first_of(" \t");
  std::string keyword = lower(text.substr(0, space));
  std::string rest = space == std::string::npos ? std::string() : trim(text.substr(space));
  if (keyword == "filedialog") {
    FileAnswer answer;
    if (lower(rest) == "cancel") {
      answer.cancel = true;
    } else if (rest.empty()) {
      if (error) *error = "FileDialog needs a path or Cancel";
      return true;
    } else {
      answer.path = rest;
    }
    fileAnswers().push_back(answer);
    return true;
  }
  if (keyword == "busydialog") {
    const std::string word = lower(rest);
    if (word != "cancel" && word != "wait") {
      if (error) *error = "BusyDialog needs Cancel or Wait";
      return true;
    }
    busyAnswers().push_back(word == "cancel");
    return true;
  }
  if (keyword != "exportoptions") return false;
  OptionsAnswer answer;
  std::istringstream words(rest);
  std::string word;
  while (words >> word) {
    word = lower(word);
    if (word == "all") {
      answer.mode = 0;
    } else if (word == "objects") {
      answer.mode = 1;
    } else if (word == "layers") {
      answer.mode = 2;
    } else if (word == "keep") {
      answer.keep = true;
    } else if (word == "flat") {
      answer.keep = false;
    } else if (word == "1" || word == "2" || word == "3") {
      answer.depth = word[0] - '0';
    } else if (word == "export") {
      answer.cancel = false;
    } else if (word == "cancel") {
      answer.cancel = true;
    } else {
      if (error) *error = "unknown ExportOptions word '" + word + "'";
      return true;
    }
  }
  optionsAnswers().push_back(answer);
  return true;
}

void install() {
  mfchost::setDialogShownListener(answerDialog);
  static FileDialogHook hook;
  static bool registered = false;
  if (!registered) {
    hook.Register();
    registered = true;
  }
}

}  // namespace dialoganswers
