// The host program's command line: what to load, what to open and what to run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace hostoptions {

struct Options {
  std::string plugIn;    // the plug-in module; empty: the default beside the program
  std::string document;  // a JSON document file to open
  std::string script;    // a file of lines to run
  std::string logDir;    // the folder the renderer library names for logs
  std::string answers;   // the answer script of boxes and dialogs
  std::optional<unsigned int> languageId;
  struct Setting {
    std::wstring section, entry, value;
  };
  std::vector<Setting> settings;  // application profile settings, in order given
  bool describe = false;
  bool quiet = false;
  std::vector<std::string> lines;  // commands and edits given on the command line
};

enum class Parse { Run, Help, Error };

// One application profile setting as the host takes it, "SECTION/ENTRY=VALUE"; none when the text
// is not of that form.
std::optional<Options::Setting> parseSetting(const std::string& text);
// Reads the arguments (without the program name); Error leaves a message in `error`.
Parse parse(const std::vector<std::string>& args, Options& out, std::string& error);
// The usage text: options, then the edit lines of scripts and the prompt.
const char* usageText();

}  // namespace hostoptions
