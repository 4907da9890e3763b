// Message boxes and task dialogs: recorded, then answered by the interactive presenter, the
// answer script or the default button.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <deque>
#include <fstream>
#include <iostream>
#include <mutex>

#include "commctrl.h"
#include "win32Host.h"
#include "win32Internal.h"
#include "windows.h"

namespace {

// Holds everything shared by the box functions: the record of answered boxes, the queue of
// scripted answers, the interactive switch and its presenter. Every access takes the mutex, but
// showBox lets go of it while a presenter or the terminal waits for an answer.
struct BoxState {
  std::mutex mutex;
  std::vector<win32host::ShownBox> shown;
  std::deque<int> answers;
  bool interactive = false;
  win32host::BoxPresenter presenter;
};

// Every function reaches the state through this accessor, so it is built on first use whatever the
// order of static initialisation.
BoxState& boxes() {
  static BoxState* state = new BoxState();  // outlives the static objects of modules that show boxes at exit
  return *state;
}

struct NamedButton {
  const wchar_t* name;
  int id;
};
// Serves both buttonName and the answer script. The script compares names case-insensitively, so
// "yes" and "YES" both give 6. "Close" uses 8, which has no named constant here.
constexpr NamedButton kButtonNames[] = {{L"OK", IDOK},       {L"Cancel", IDCANCEL}, {L"Abort", IDABORT},
                                        {L"Retry", IDRETRY}, {L"Ignore", IDIGNORE}, {L"Yes", IDYES},
                                        {L"No", IDNO},       {L"Close", 8}};

// Only the low four bits choose the buttons. Any value there without a case, and MB_OK itself,
// give a single OK. For example, MB_YESNO | MB_ICONQUESTION = 0x24 masks to 0x4 and gives {IDYES,
// IDNO}.
std::vector<int> messageBoxButtonIds(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

// Prints the box and reads the answer from the terminal: a button number from the list or its name.
int terminalPresenter(const win32host::ShownBox& box) {
  auto u8 = [](const std::wstring& s) { return win32internal::wideToUtf8(s); };
  std::cout << "\n+-- " << u8(box.caption) << " --\n";
  if (!box.instruction.empty()) std::cout << "| " << u8(box.instruction) << "\n";
  std::cout << "| " << u8(box.text) << "\n";
  for (std::size_t i = 0; i < box.buttons.size(); ++i) {
    std::cout << "|  [" << (i + 1) << "] " << u8(box.buttons[i].text) << "\n";
  }
  // Asks until the answer is usable. A number in range picks a button by position; anything else
  // is compared exactly with each button's text. With buttons Yes and No, "2" and "No" both give
  // IDNO (7), while "3" matches nothing and the prompt repeats.
  for (;;) {
    std::cout << "+-- answer (1-" << box.buttons.size() << "): " << std::flush;
    std::string line;
    // A closed or exhausted standard input answers with the default button, so the loop cannot
    // wait forever.
    if (!std::getline(std::cin, line)) return box.defaultButton;
    try {
      // stoul throws on text that has no leading number, and the catch lets the name comparison
      // run. Text such as "2x" still reads as 2.
      std::size_t n = std::stoul(line);
      if (n >= 1 && n <= box.buttons.size()) return box.buttons[n - 1].id;
    } catch (const std::exception&) {
    }
    for (const auto& b : box.buttons) {
      if (u8(b.text) == line) return b.id;
    }
  }
}

bool hasButton(const win32host::ShownBox& box, int id) {
  return std::any_of(box.buttons.begin(), box.buttons.end(), [id](const auto& b) { return b.id == id; });
}

// A string made only of whitespace yields an empty string, which the script parser skips.
std::wstring trim(const std::wstring& s) {
  auto first = s.find_first_not_of(L" \t\r\n");
  if (first == std::wstring::npos) return {};
  auto last = s.find_last_not_of(L" \t\r\n");
  return s.substr(first, last - first + 1);
}

// The task dialog of the built-in "comctl32.dll".
HRESULT taskDialogIndirect(const TASKDIALOGCONFIG* config, int* pressed, int* radio, BOOL* verification) {
  win32host::requireUiThread("TaskDialogIndirect");
  // A config with a different cbSize is refused before anything is recorded.
  if (config == nullptr || config->cbSize != sizeof(TASKDIALOGCONFIG)) return E_INVALIDARG;
  win32host::ShownBox box;
  box.kind = "TaskDialog";
  box.owner = config->hwndParent;
  box.flags = static_cast<UINT>(config->dwFlags);
  box.commonButtons = config->dwCommonButtons;
  if (config->pszWindowTitle != nullptr) box.caption = config->pszWindowTitle;
  if (config->pszMainInstruction != nullptr) box.instruction = config->pszMainInstruction;
  if (config->pszContent != nullptr) box.text = config->pszContent;
  // A config that supplies a handle as its main icon is not compared with the stock icons. Any
  // other icon leaves box.icon unset.
  if ((config->dwFlags & TDF_USE_HICON_MAIN) == 0) {
    if (config->pszMainIcon == TD_ERROR_ICON) box.icon = MB_ICONERROR;
    if (config->pszMainIcon == TD_WARNING_ICON) box.icon = MB_ICONWARNING;
    if (config->pszMainIcon == TD_INFORMATION_ICON) box.icon = MB_ICONINFORMATION;
  }
  // Custom buttons come first, then the common ones in the order Windows shows them.
  for (UINT i = 0; i < config->cButtons && config->pButtons != nullptr; ++i) {
    const auto& b = config->pButtons[i];
    box.buttons.push_back({b.nButtonID, b.pszButtonText ? b.pszButtonText : L"", true});
  }
  const std::pair<int, int> common[] = {{TDCBF_OK_BUTTON, IDOK},         {TDCBF_YES_BUTTON, IDYES},
                                        {TDCBF_NO_BUTTON, IDNO},         {TDCBF_RETRY_BUTTON, IDRETRY},
                                        {TDCBF_CANCEL_BUTTON, IDCANCEL}, {TDCBF_CLOSE_BUTTON, 8}};
  // The order is fixed by this table, whatever the order of the flag bits.
  for (auto [flag, id] : common) {
    if ((config->dwCommonButtons & flag) != 0) box.buttons.push_back({id, win32host::buttonName(id), false});
  }
  // Without any button the task dialog shows its own OK.
  if (box.buttons.empty()) box.buttons.push_back({IDOK, win32host::buttonName(IDOK), false});
  // A default that names no button falls back to the first one. For custom buttons 100 and 101
  // plus Cancel, with nDefaultButton 0, the default is 100.
  box.defaultButton = hasButton(box, config->nDefaultButton) ? config->nDefaultButton : box.buttons.front().id;
  int answer = win32host::showBox(std::move(box));
  if (pressed != nullptr) *pressed = answer;
  // Only the pressed button comes from the answer: the radio choice reports the configured
  // default, and the verification box always reads unchecked.
  if (radio != nullptr) *radio = config->nDefaultRadioButton;
  if (verification != nullptr) *verification = FALSE;
  return S_OK;
}

// Registers the built-in "comctl32.dll" when the stand-in library is loaded.
const bool comctlRegistered = [] {
  win32host::registerBuiltinModule(L"comctl32.dll", [](const char* name) -> FARPROC {
    if (std::string(name) == "TaskDialogIndirect") return reinterpret_cast<FARPROC>(&taskDialogIndirect);
    return nullptr;
  });
  return true;
}();

}  // namespace

extern "C" int MessageBoxW(HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  win32host::requireUiThread("MessageBoxW");
  // A null text returns 0 and leaves no record of the box.
  if (text == nullptr) return 0;
  // A null caption shows "Error", as on Windows.
  return win32host::showMessageBox("MessageBoxW", owner, text, caption != nullptr ? caption : L"Error", type);
}

namespace win32host {

// Ids without a name come back as their decimal number, for example 42 gives L"42".
std::wstring buttonName(int id) {
  for (const auto& n : kButtonNames) {
    if (n.id == id) return n.name;
  }
  return std::to_wstring(id);
}

int showMessageBox(const char* kind, HWND owner, const wchar_t* text, const wchar_t* caption, UINT type) {
  ShownBox box;
  box.kind = kind;
  box.owner = owner;
  box.text = text != nullptr ? text : L"";
  box.caption = caption != nullptr ? caption : L"";
  box.flags = type;
  box.icon = static_cast<int>(type & MB_ICONMASK);
  for (int id : messageBoxButtonIds(type)) box.buttons.push_back({id, buttonName(id), false});
  // Bits 8 to 11 give the default's index. MB_DEFBUTTON2 (0x100) on MB_YESNOCANCEL gives index 1,
  // which is IDNO. MB_DEFBUTTON3 on MB_OKCANCEL gives index 2, which is out of range, so IDOK
  // answers.
  std::size_t def = (type & MB_DEFMASK) >> 8;
  box.defaultButton = box.buttons[def < box.buttons.size() ? def : 0].id;
  return showBox(std::move(box));
}

// Picks the answer in this order: the interactive presenter, then the next queued answer, then the
// default button. The box is recorded only once it has its answer, so shownBoxes lists boxes in
// the order they were answered.
int showBox(ShownBox box) {
  auto& s = boxes();
  BoxPresenter presenter;
  bool useQueue = true;
  int answer = box.defaultButton;
  {
    std::lock_guard lock(s.mutex);
    if (s.interactive) {
      presenter = s.presenter;
      useQueue = false;
    } else if (!s.answers.empty()) {
      int queued = s.answers.front();
      s.answers.pop_front();
      if (hasButton(box, queued)) {
        answer = queued;
      } else {
        std::cerr << "win32 stand-in: scripted answer " << win32internal::wideToUtf8(buttonName(queued))
                  << " is not a button of the box \"" << win32internal::wideToUtf8(box.caption)
                  << "\"; the default button answers\n";
      }
    }
  }
  if (!useQueue) {
    // A presenter that cannot show the box (no display) answers 0: the terminal asks instead.
    answer = presenter ? presenter(box) : 0;
    // Reached when no presenter is set, or when the presenter answers 0.
    if (answer == 0) answer = terminalPresenter(box);
  }
  box.answer = answer;
  std::lock_guard lock(s.mutex);
  s.shown.push_back(std::move(box));
  return answer;
}

// Returns a copy, so the caller can read it without holding the lock.
std::vector<ShownBox> shownBoxes() {
  std::lock_guard lock(boxes().mutex);
  return boxes().shown;
}

void clearShownBoxes() {
  std::lock_guard lock(boxes().mutex);
  boxes().shown.clear();
}

void queueBoxAnswer(int buttonId) {
  std::lock_guard lock(boxes().mutex);
  boxes().answers.push_back(buttonId);
}

void clearBoxAnswers() {
  std::lock_guard lock(boxes().mutex);
  boxes().answers.clear();
}

std::size_t pendingBoxAnswers() {
  std::lock_guard lock(boxes().mutex);
  return boxes().answers.size();
}

// Parses the whole file before queueing anything, so a file with an unknown line adds no answers
// at all. Text after '#' is dropped. otherAnswer sees the line without its comment but not
// trimmed, and a true result skips the line. For example, "  Yes # ok" queues 6, "42" queues 42,
// and "0" or "maybe" fail with path:line.
bool loadBoxAnswerScript(const std::string& path, std::string* error,
                         const std::function<bool(const std::string& line)>& otherAnswer) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::vector<int> parsed;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::wstring word = trim(win32internal::utf8ToWide(line.data(), line.size()));
    if (word.empty()) continue;
    if (otherAnswer && otherAnswer(line)) continue;
    std::wstring lower = win32internal::lowerWide(word);
    int id = 0;
    for (const auto& n : kButtonNames) {
      if (win32internal::lowerWide(n.name) == lower) id = n.id;
    }
    // A word of digits only is read as a raw button id. "0" gives 0 and is refused like an unknown
    // name.
    if (id == 0 && std::all_of(word.begin(), word.end(), [](wchar_t c) { return std::iswdigit(c); })) {
      id = static_cast<int>(std::wcstol(word.c_str(), nullptr, 10));
    }
    if (id == 0) {
      if (error) *error = path + ":" + std::to_string(lineNumber) + ": unknown answer '" + line + "'";
      return false;
    }
    parsed.push_back(id);
  }
  std::lock_guard lock(boxes().mutex);
  // The new answers go after any answers already queued.
  boxes().answers.insert(boxes().answers.end(), parsed.begin(), parsed.end());
  return true;
}

void setInteractive(bool on) {
  std::lock_guard lock(boxes().mutex);
  boxes().interactive = on;
}

bool interactive() {
  std::lock_guard lock(boxes().mutex);
  return boxes().interactive;
}

void setBoxPresenter(BoxPresenter presenter) {
  std::lock_guard lock(boxes().mutex);
  boxes().presenter = std::move(presenter);
}

}  // namespace win32host
