// Sets the stand-ins up for a run of the host before the plug-in is loaded.
#include "standInSetup.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <vector>

#include "dialogAnswers.h"
#include "hostEdits.h"
#include "hostText.h"
#include "mfcHost.h"
#include "nimbPluginRecorder.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace standinsetup {
namespace {

using hosttext::narrow;
using hosttext::widen;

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

// The script's lines without comments ('#' to the end of the line) and blank lines.
std::vector<std::string> readScript(const std::string& path, bool& ok) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  ok = static_cast<bool>(in);
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    line = hostedits::trimmed(line);
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

// Boxes and dialogs are answered from the answer script when one is given; otherwise a person
// answers them when one is at the terminal, and their default buttons do when none is.
bool setUpAnswers(const hostoptions::Options& options, std::string& error) {
  if (!options.answers.empty()) {
    std::string boxError, dialogError;
    auto dialogLine = [&](const std::string& line) {
      std::string e;
      bool taken = dialoganswers::takeLine(line, &e);
      if (!e.empty() && dialogError.empty()) dialogError = e;
      return taken;
    };
    if (!win32host::loadBoxAnswerScript(options.answers, &boxError, dialogLine) || !dialogError.empty()) {
      error = boxError.empty() ? options.answers + ": " + dialogError : boxError;
      return false;
    }
  } else {
    win32host::setInteractive(terminalInput());
  }
  // Scripted and unattended runs answer the plug-in's wx dialogs themselves; an interactive run
  // shows them to the user.
  if (!win32host::interactive()) dialoganswers::install();
  return true;
}

}  // namespace

bool terminalInput() { return ::isatty(STDIN_FILENO) != 0; }

bool configure(hostoptions::Options& options, std::string& error) {
  if (options.languageId) win32host::setSystemDefaultLangID(static_cast<LANGID>(*options.languageId));
  for (const auto& s : options.settings) mfchost::setProfileString(s.section, s.entry, s.value);
  if (!options.logDir.empty()) nimbrecorder::setLogDir(widen(options.logDir));
  if (!options.script.empty()) {
    bool ok = false;
    auto lines = readScript(options.script, ok);
    if (!ok) {
      error = "cannot read script " + options.script;
      return false;
    }
    options.lines.insert(options.lines.end(), lines.begin(), lines.end());
  }
  if (!setUpAnswers(options, error)) return false;
  if (!options.quiet) {
    rhinohost::setPrintListener([](const std::string& text) { std::cout << text << std::flush; });
    rhinohost::setMeterListener(drawMeter);
  }
  return true;
}

bool openDocument(const hostoptions::Options& options, std::string& error) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  if (!options.document.empty()) {
    std::string why;
    if (!rhinodocfile::load(options.document, *doc, why)) {
      error = "cannot open document " + options.document + ": " + why;
      return false;
    }
  }
  hostedits::registerEditCommands();
  return true;
}

}  // namespace standinsetup
