// nimb-rhino: plays the host application for a user or a test. It sets the stand-ins up as its
// command line asks and opens the document (standInSetup), loads the plug-in module and its
// plug-in (plugInModule), runs commands by their English names and edits of the document (from
// its command line, a script file or its interactive prompt) with the user-interface loop turning
// between them, and unloads the plug-in at exit.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>
#include <vector>

#include "hostEdits.h"
#include "hostOptions.h"
#include "hostText.h"
#include "plugInModule.h"
#include "rhinoSdk.h"
#include "standInSetup.h"
#include "win32Host.h"
#include "win32HostBoxes.h"

namespace {

using hosttext::narrow;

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
    line = hostedits::trimmed(line);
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
  // GTK keeps its dialogs' settings (the file chooser's folder and size) through GSettings, whose
  // desktop backend needs a session bus that unattended runs do not have: each save would print a
  // warning on the user's terminal. They are kept in memory for the run; a backend the caller
  // names stays.
  ::setenv("GSETTINGS_BACKEND", "memory", 0);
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
  if (!standinsetup::configure(opt, error) || !standinsetup::openDocument(opt, error)) {
    std::cerr << "nimb-rhino: " << error << "\n";
    return 2;
  }

  pluginmodule::PlugInModule module;
  if (!module.open(opt.plugIn, error)) {
    std::cerr << "nimb-rhino: " << error << "\n";
    return 1;
  }
  if (opt.describe) module.describe();
  if (!module.loadPlugIn(error)) {
    std::cerr << "nimb-rhino: " << error << "\n";
    return 1;
  }
  hostedits::settle();

  // Nothing to run and a person at the terminal: the prompt.
  const bool prompt = opt.lines.empty() && opt.script.empty() && standinsetup::terminalInput();
  int failures = prompt ? runPrompt() : runLines(opt.lines, !opt.quiet);
  failures += hostedits::finishPumpLines();

  module.unloadPlugIn();
  std::cout.flush();
  // Exit without unloading the module: its static objects are destroyed with the process, as in the host.
  return failures == 0 ? 0 : 3;
}
