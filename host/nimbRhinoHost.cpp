// nimb-rhino: plays the host application for a user or a test. It loads the plug-in module,
// reads its description exports, loads the plug-in, runs commands by their English names
// (from its command line or a script file) with the user-interface loop turning between
// them, and unloads the plug-in at exit.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "dialogAnswers.h"
#include "mfcHost.h"
#include "nimbPluginRecorder.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "win32Host.h"
#include "win32HostBoxes.h"

namespace {

struct Options {
  std::string plugIn;
  std::string document;
  std::string script;
  std::string logDir;
  std::string answers;
  bool describe = false;
  bool quiet = false;
  std::vector<std::string> commands;
};

void usage() {
  std::cerr
      << "usage: nimb-rhino [--plugin FILE] [--doc FILE] [--script FILE] [--log-dir DIR] [--answers FILE] [--lang ID]"
         " [--setting SECTION/ENTRY=VALUE]... [--describe] [--quiet]"
         " [COMMAND ...]\n"
         "  --plugin FILE   the plug-in module (default: ../plugin/NimbConv.rhp beside this program)\n"
         "  --doc FILE      the document to open: a JSON document file (see examples/README.md)\n"
         "  --script FILE   commands to run, one English command name a line ('#' starts a comment)\n"
         "  --log-dir DIR   the folder the renderer library names for logs\n"
         "  --answers FILE  answers to the message boxes and dialogs, one a line (OK, Cancel, Yes, No, ...;\n"
         "                  'ExportOptions [all|objects|layers] [keep|flat] [1|2|3] [export|cancel]',\n"
         "                  'FileDialog PATH|cancel' for the export's dialogs);\n"
         "                  without it boxes ask on the terminal when it is interactive, else take\n"
         "                  their default button\n"
         "  --lang ID       the system language id, e.g. 0x0804 (default: from the locale)\n"
         "  --setting SECTION/ENTRY=VALUE\n"
         "                  stores an application profile setting before the plug-in loads, e.g.\n"
         "                  Update/ServiceAddress=https://127.0.0.1:8443 for the update service and\n"
         "                  Update/CertificateAuthorityFile=FILE for the authority its certificate\n"
         "                  must chain to (default: the system's)\n"
         "  --describe      print the plug-in's description exports\n"
         "  --quiet         do not echo the command line\n";
}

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
  std::cout << "RhinoPlugInUsesMfc: " << (mfc ? (mfc() ? "true" : "false") : "(missing)") << std::endl;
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

// Turns the loop until nothing but idle work is left.
void settle() {
  for (int i = 0; i < 1000 && win32host::pumpOnce(); ++i) {
  }
}

std::vector<std::string> readScript(const std::string& path, bool& ok) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    auto last = line.find_last_not_of(" \t\r");
    lines.push_back(line.substr(first, last - first + 1));
  }
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        usage();
        std::exit(2);
      }
      out = argv[++i];
    };
    if (a == "--plugin") {
      value(opt.plugIn);
    } else if (a == "--doc") {
      value(opt.document);
    } else if (a == "--script") {
      value(opt.script);
    } else if (a == "--log-dir") {
      value(opt.logDir);
    } else if (a == "--answers") {
      value(opt.answers);
    } else if (a == "--lang") {
      std::string id;
      value(id);
      win32host::setSystemDefaultLangID(static_cast<LANGID>(std::stoul(id, nullptr, 0)));
    } else if (a == "--setting") {
      std::string setting;
      value(setting);
      std::size_t slash = setting.find('/');
      std::size_t equals = setting.find('=', slash == std::string::npos ? 0 : slash);
      if (slash == std::string::npos || equals == std::string::npos) {
        usage();
        return 2;
      }
      mfchost::setProfileString(widen(setting.substr(0, slash)), widen(setting.substr(slash + 1, equals - slash - 1)),
                                widen(setting.substr(equals + 1)));
    } else if (a == "--describe") {
      opt.describe = true;
    } else if (a == "--quiet") {
      opt.quiet = true;
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      usage();
      return 2;
    } else {
      opt.commands.push_back(a);
    }
  }
  if (opt.plugIn.empty()) opt.plugIn = selfFolder() + "/../plugin/NimbConv.rhp";
  if (!opt.logDir.empty()) nimbrecorder::setLogDir(widen(opt.logDir));
  if (!opt.script.empty()) {
    bool ok = false;
    auto lines = readScript(opt.script, ok);
    if (!ok) {
      std::cerr << "nimb-rhino: cannot read script " << opt.script << "\n";
      return 2;
    }
    opt.commands.insert(opt.commands.end(), lines.begin(), lines.end());
  }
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
    win32host::setInteractive(::isatty(STDIN_FILENO) != 0);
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
  settle();

  int unknown = 0;
  for (const auto& command : opt.commands) {
    if (!opt.quiet) std::cout << "Command: " << command << "\n";
    const std::size_t boxesBefore = win32host::shownBoxes().size();
    if (rhinohost::runCommand(widen(command)) == CRhinoCommand::unknown_command) {
      std::cout << "Unknown command: " << command << "\n";
      ++unknown;
    }
    settle();
    // A scripted run shows its boxes nowhere: their captions and texts go to the output.
    if (!win32host::interactive()) {
      auto boxes = win32host::shownBoxes();
      for (std::size_t i = boxesBefore; i < boxes.size(); ++i) {
        std::string text = narrow(boxes[i].text.c_str());
        for (auto& c : text) c = (c == '\r' || c == '\n') ? ' ' : c;
        std::cout << "Box: " << narrow(boxes[i].caption.c_str()) << ": " << text << "\n";
      }
    }
  }

  plugIn->OnUnloadPlugIn();
  mfchost::stopApplications();
  std::cout.flush();
  // Exit without unloading the module: its static objects are destroyed with the process, as in the host.
  return unknown == 0 ? 0 : 3;
}
