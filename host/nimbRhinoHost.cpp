// nimb-rhino: plays the host application for a user or a test. It loads the plug-in module,
// reads its description exports, loads the plug-in, runs commands by their English names and
// edits of the document (from its command line, a script file or its interactive prompt) with
// the user-interface loop turning between them, and unloads the plug-in at exit.
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dialogAnswers.h"
#include "hostEdits.h"
#include "hostOptions.h"
#include "mfcHost.h"
#include "nimbPluginRecorder.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "win32Host.h"
#include "win32HostBoxes.h"

namespace {

std::string selfFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : exe.parent_path().string();
}

std::wstring widen(const std::string& s) { return ON_wString(s.c_str()).str(); }
std::string narrow(const wchar_t* w) { return w ? ON_String(w).str() : std::string("(null)"); }

void describe(void* module) {
  static const char* wideTexts[] = {"RhinoPlugInName",
                                    "RhinoPlugInDescription",
                                    "RhinoPlugInId",
                                    "RhinoPlugInDeveloperOrganization",
                                    "RhinoPlugInDeveloperAddress",
                                    "RhinoPlugInDeveloperCountry",
                                    "RhinoPlugInDeveloperPhone",
                                    "RhinoPlugInDeveloperFax",
                                    "RhinoPlugInDeveloperEmail",
                                    "RhinoPlugInDeveloperWebsite",
                                    "RhinoPlugInUpdateURL"};
  for (const char* name : wideTexts) {
    auto fn = reinterpret_cast<const wchar_t* (*)()>(::dlsym(module, name));
    std::cout << name << ": " << (fn ? narrow(fn()) : "(missing)") << "\n";
  }
  auto version = reinterpret_cast<const char* (*)()>(::dlsym(module, "RhinoPlugInVersion"));
  std::cout << "RhinoPlugInVersion: " << (version ? version() : "(missing)") << "\n";
  // Version numbers read best in hexadecimal, the compiler version in decimal as it is quoted.
  static const std::pair<const char*, const char*> numbers[] = {{"RhinoPlugInSdkVersion", "0x%08X"},
                                                                {"RhinoPlugInSdkServiceRelease", "0x%08X"},
                                                                {"RhinoPlugInMfcVersion", "0x%04X"},
                                                                {"RhinoPlugInMscVersion", "%u"}};
  for (const auto& [name, format] : numbers) {
    auto fn = reinterpret_cast<unsigned int (*)()>(::dlsym(module, name));
    std::cout << name << ": ";
    if (fn) {
      char text[32];
      std::snprintf(text, sizeof text, format, fn());
      std::cout << text << "\n";
    } else {
      std::cout << "(missing)\n";
    }
  }
  auto mfc = reinterpret_cast<bool (*)()>(::dlsym(module, "RhinoPlugInUsesMfc"));
  std::cout << "RhinoPlugInUsesMfc: " << (mfc ? (mfc() ? "true" : "false") : "(missing)") << "\n";
  // What loading the module started, before the plug-in itself is loaded.
  const unsigned short winsock = win32host::winsockVersionRequested();
  std::cout << "Winsock: " << win32host::winsockStartCount() << " started, version " << (winsock & 0xFF) << "."
            << (winsock >> 8) << std::endl;
}

// Draws the status-bar meter as a text bar on stderr: redrawn in place on a terminal, else one
// line when the meter starts and one when it ends.
void drawMeter(const rhinohost::MeterCall& call) {
  static std::wstring label;
  static int lower = 0, upper = 0, lastPercent = -1;
  static const bool terminal = ::isatty(STDERR_FILENO) != 0;
  using Op = rhinohost::MeterCall::Op;
  if (call.op == Op::Start) {
    label = call.label;
    lower = call.lower;
    upper = call.upper;
    lastPercent = -1;
  }
  double span = upper > lower ? static_cast<double>(upper - lower) : 1.0;
  int percent = static_cast<int>(100.0 * (call.position - lower) / span);
  percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  if (call.op == Op::Pos && percent == lastPercent) return;
  lastPercent = percent;
  const int width = 30;
  int filled = percent * width / 100;
  std::string bar = "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] " + std::to_string(percent) +
                    "% " + narrow(label.c_str());
  if (call.op == Op::End) {
    if (terminal)
      std::cerr << "\r" << std::string(bar.size() + 8, ' ') << "\r" << std::flush;
    else
      std::cerr << "progress done: " << narrow(label.c_str()) << "\n";
  } else if (terminal) {
    std::cerr << "\r" << bar << std::flush;
  } else if (call.op == Op::Start) {
    std::cerr << "progress: " << narrow(label.c_str()) << "\n";
  }
}

std::string trimmed(const std::string& line) {
  auto first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  auto last = line.find_last_not_of(" \t\r");
  return line.substr(first, last - first + 1);
}

std::vector<std::string> readScript(const std::string& path, bool& ok) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = trimmed(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Reads one line typed at the terminal while the loop keeps turning (timers and idle time run
// as in a Rhino waiting at its prompt). False at the end of input.
bool readLineWhileIdle(std::string& buffer, std::string& line) {
  for (;;) {
    if (auto newline = buffer.find('\n'); newline != std::string::npos) {
      line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return true;
    }
    pollfd in{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&in, 1, 10);
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) {
      char chunk[4096];
      const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) {
        if (buffer.empty()) return false;
        line.swap(buffer);
        buffer.clear();
        return true;
      }
      buffer.append(chunk, static_cast<std::size_t>(n));
      continue;
    }
    win32host::pumpOnce();
  }
}

// Boxes answered from the answer script or by their default button are written as one line each,
// so whoever runs a script sees what the plug-in told the user (interactive boxes were seen).
void printNewBoxes() {
  static std::size_t printed = 0;
  const auto boxes = win32host::shownBoxes();
  for (; printed < boxes.size(); ++printed) {
    if (win32host::interactive()) continue;
    const auto& box = boxes[printed];
    std::string text = narrow((box.instruction.empty() ? box.text : box.instruction + L" " + box.text).c_str());
    for (char& c : text) c = (c == '\n' || c == '\r') ? ' ' : c;
    std::cout << "Box: " << narrow(box.caption.c_str()) << ": " << text << " ["
              << narrow(win32host::buttonName(box.answer).c_str()) << "]\n";
  }
}

// Runs the lines and counts those that named no command or could not be made.
int runLines(const std::vector<std::string>& lines, bool echo) {
  int failures = 0;
  for (const auto& line : lines) {
    if (echo) std::cout << "Command: " << line << "\n";
    const auto result = hostedits::runLine(line);
    if (echo) printNewBoxes();
    if (result == hostedits::LineResult::Exit) break;
    if (result == hostedits::LineResult::Unknown) std::cout << "Unknown command: " << line << "\n";
    if (result != hostedits::LineResult::Done) ++failures;
  }
  return failures;
}

// The "Command:" prompt of an interactive run: what is typed runs until the end of input or Exit.
int runPrompt() {
  int failures = 0;
  std::string buffer, line;
  for (;;) {
    std::cout << "Command: " << std::flush;
    if (!readLineWhileIdle(buffer, line)) {
      std::cout << "\n";
      break;
    }
    line = trimmed(line);
    if (line.empty()) continue;
    const auto result = hostedits::runLine(line);
    printNewBoxes();
    if (result == hostedits::LineResult::Exit) break;
    if (result == hostedits::LineResult::Unknown) std::cout << "Unknown command: " << line << "\n";
    if (result != hostedits::LineResult::Done) ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  hostoptions::Options opt;
  std::string error;
  switch (hostoptions::parse(std::vector<std::string>(argv + 1, argv + argc), opt, error)) {
    case hostoptions::Parse::Help:
      std::cout << hostoptions::usageText();
      return 0;
    case hostoptions::Parse::Error:
      std::cerr << "nimb-rhino: " << error << "\n" << hostoptions::usageText();
      return 2;
    case hostoptions::Parse::Run:
      break;
  }
  if (opt.languageId) win32host::setSystemDefaultLangID(static_cast<LANGID>(*opt.languageId));
  for (const auto& s : opt.settings) mfchost::setProfileString(s.section, s.entry, s.value);
  if (opt.plugIn.empty()) opt.plugIn = selfFolder() + "/../plugin/NimbConv.rhp";
  if (!opt.logDir.empty()) nimbrecorder::setLogDir(widen(opt.logDir));
  if (!opt.script.empty()) {
    bool ok = false;
    auto lines = readScript(opt.script, ok);
    if (!ok) {
      std::cerr << "nimb-rhino: cannot read script " << opt.script << "\n";
      return 2;
    }
    opt.lines.insert(opt.lines.end(), lines.begin(), lines.end());
  }
  const bool terminal = ::isatty(STDIN_FILENO) != 0;
  if (!opt.answers.empty()) {
    std::string error, dialogError;
    auto dialogLine = [&](const std::string& line) {
      std::string e;
      bool taken = dialoganswers::takeLine(line, &e);
      if (!e.empty() && dialogError.empty()) dialogError = e;
      return taken;
    };
    if (!win32host::loadBoxAnswerScript(opt.answers, &error, dialogLine) || !dialogError.empty()) {
      std::cerr << "nimb-rhino: " << (error.empty() ? opt.answers + ": " + dialogError : error) << "\n";
      return 2;
    }
  } else {
    win32host::setInteractive(terminal);
  }
  // Scripted and unattended runs answer the plug-in's wx dialogs themselves; an interactive run
  // shows them to the user.
  if (!win32host::interactive()) dialoganswers::install();
  if (!opt.quiet) {
    rhinohost::setPrintListener([](const std::string& text) { std::cout << text << std::flush; });
    rhinohost::setMeterListener(drawMeter);
  }

  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  if (!opt.document.empty()) {
    std::string error;
    if (!rhinodocfile::load(opt.document, *doc, error)) {
      std::cerr << "nimb-rhino: cannot open document " << opt.document << ": " << error << "\n";
      return 2;
    }
  }
  hostedits::registerEditCommands();

  void* module = ::dlopen(opt.plugIn.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    std::cerr << "nimb-rhino: cannot load plug-in: " << ::dlerror() << "\n";
    return 1;
  }
  if (opt.describe) describe(module);
  // MFC starts the module's application object (and with it wxWidgets) once the module is
  // attached. Without a display there is no user interface to start: dialogs then fail to open.
  const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  if (display && !mfchost::startApplications()) {
    std::cerr << "nimb-rhino: an application object of the module failed to start\n";
  }

  auto plugIns = rhinohost::plugIns();
  if (plugIns.empty()) {
    std::cerr << "nimb-rhino: the module holds no plug-in object\n";
    return 1;
  }
  CRhinoPlugIn* plugIn = plugIns.back();
  if (!plugIn->OnLoadPlugIn()) {
    std::cerr << "nimb-rhino: the plug-in failed to load\n";
    return 1;
  }
  hostedits::settle();

  // Nothing to run and a person at the terminal: the prompt.
  const bool prompt = opt.lines.empty() && opt.script.empty() && terminal;
  const int failures = prompt ? runPrompt() : runLines(opt.lines, !opt.quiet);

  plugIn->OnUnloadPlugIn();
  mfchost::stopApplications();
  std::cout.flush();
  // Exit without unloading the module: its static objects are destroyed with the process, as in the host.
  return failures == 0 ? 0 : 3;
}
