// The host program's command line.
#include "hostOptions.h"

#include <stdexcept>

#include "hostText.h"
#include "opennurbs.h"

namespace hostoptions {
namespace {

using hosttext::widen;

}  // namespace

// Lists the options that parse accepts and the line forms that runLine and the edit table
// understand; the text is returned as one literal.
const char* usageText() {
  return "usage: nimb-rhino [--plugin FILE] [--doc FILE] [--script FILE] [--log-dir DIR] [--answers FILE] [--lang ID]"
         " [--setting SECTION/ENTRY=VALUE]... [--describe] [--quiet]"
         " [LINE ...]\n"
         "  --plugin FILE   the plug-in module (default: ../plugin/NimbConv.rhp beside this program)\n"
         "  --doc FILE      the document to open: a JSON document file (see examples/README.md)\n"
         "  --script FILE   lines to run, one a line ('#' starts a comment): commands and edits\n"
         "  --log-dir DIR   the folder the renderer library names for logs\n"
         "  --answers FILE  answers to the message boxes and dialogs, one a line (OK, Cancel, Yes, No, ...;\n"
         "                  'ExportOptions [all|objects|layers] [keep|flat] [1|2|3] [export|cancel]',\n"
         "                  'FileDialog PATH|cancel' for the export's dialogs,\n"
         "                  'BusyDialog cancel|wait' for the dialog that waits for a busy renderer);\n"
         "                  without it boxes ask on the terminal when it is interactive, else take\n"
         "                  their default button\n"
         "  --lang ID       the system language id, e.g. 0x0804 (default: from the locale)\n"
         "  --setting SECTION/ENTRY=VALUE\n"
         "                  stores an application profile setting before the plug-in loads, e.g.\n"
         "                  Update/ServiceAddress=https://127.0.0.1:8443 for the update service and\n"
         "                  Update/CertificateAuthorityFile=FILE for the authority its certificate\n"
         "                  must chain to (default: the system's)\n"
         "  --describe      print the plug-in's description exports and what loading it started\n"
         "  --quiet         do not echo the command line\n"
         "\n"
         "Each LINE (argument, script line or typed at the prompt) is a command's English name\n"
         "(e.g. NimbLiveSyncStart) or an edit of the document, run as Rhino runs a command, with the\n"
         "loop turning (timers, idle time) after it. Names holding blanks are quoted: \"south wall\".\n"
         "  Move NAME DX DY DZ              Rotate NAME DEGREES [CX CY CZ] (about the Z axis)\n"
         "  Scale NAME FACTOR [CX CY CZ]    Delete NAME        Undelete NAME\n"
         "  AddBox NAME LAYER X0 Y0 Z0 X1 Y1 Z1\n"
         "  AddMesh NAME LAYER MESH         MESH: a mesh of the document file, in JSON\n"
         "  SetMaterial NAME MATERIAL       SetLayer NAME LAYER\n"
         "  HideLayer LAYER                 ShowLayer LAYER\n"
         "  BlockMove BLOCK NAME DX DY DZ   BlockDelete BLOCK NAME   (geometry of a block definition)\n"
         "  MaterialColor MATERIAL R G B    MaterialTexture MATERIAL USAGE FILE\n"
         "  AddLight NAME STYLE X Y Z [DX DY DZ]    ChangeLight NAME STYLE X Y Z [DX DY DZ]\n"
         "  DeleteLight NAME                STYLE: point, spot, linear, rectangular, directional\n"
         "  AddNamedView NAME               ChangeNamedView NAME   (the active view's camera)\n"
         "  DeleteNamedView NAME\n"
         "  Camera X Y Z TX TY TZ [LENS]    the active view looks from X Y Z at TX TY TZ\n"
         "  Setting SECTION/ENTRY=VALUE     changes an application profile setting, as --setting\n"
         "  Close                           closes the document\n"
         "  Idle MS                         lets the loop run (timers, idle time) for MS milliseconds\n"
         "  Exit                            ends the prompt or script\n"
         "With a terminal on standard input and nothing to run, nimb-rhino shows the \"Command:\"\n"
         "prompt and runs what is typed until end of input or Exit.\n";
}

std::optional<Options::Setting> parseSetting(const std::string& text) {
  // The '=' is searched for from the first '/' on, so an '=' before the slash does not count. For
  // example, "Update/Key=a/b=c" gives section Update, entry Key and value a/b=c. "A=B/C" has no
  // '=' after its slash and gives nullopt. Empty parts are accepted, so "/=" gives three empty
  // strings.
  const std::size_t slash = text.find('/');
  const std::size_t equals = text.find('=', slash == std::string::npos ? 0 : slash);
  if (slash == std::string::npos || equals == std::string::npos) return std::nullopt;
  return Options::Setting{widen(text.substr(0, slash)), widen(text.substr(slash + 1, equals - slash - 1)),
                          widen(text.substr(equals + 1))};
}

// Options may come in any order. A repeated option with a value keeps the last one, settings
// gather in order, and words not starting with '-' become lines in order.
Parse parse(const std::vector<std::string>& args, Options& out, std::string& error) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value, stepping i past it. At the end of the list it
    // sets the error instead.
    auto value = [&](std::string& target) {
      if (i + 1 >= args.size()) {
        error = a + " needs a value";
        return false;
      }
      target = args[++i];
      return true;
    };
    if (a == "--plugin") {
      if (!value(out.plugIn)) return Parse::Error;
    } else if (a == "--doc") {
      if (!value(out.document)) return Parse::Error;
    } else if (a == "--script") {
      if (!value(out.script)) return Parse::Error;
    } else if (a == "--log-dir") {
      if (!value(out.logDir)) return Parse::Error;
    } else if (a == "--answers") {
      if (!value(out.answers)) return Parse::Error;
    } else if (a == "--lang") {
      std::string id;
      if (!value(id)) return Parse::Error;
      try {
        std::size_t used = 0;
        // Base 0 reads "0x" as hex, a leading 0 as octal and anything else as decimal. For
        // example, "0x0804" gives 2052. The whole text must be read and the value must be at most
        // 0xFFFF.
        unsigned long n = std::stoul(id, &used, 0);
        if (used != id.size() || n > 0xFFFF) throw std::out_of_range(id);
        out.languageId = static_cast<unsigned int>(n);
      } catch (const std::exception&) {
        error = "--lang needs a language id such as 0x0804, not " + id;
        return Parse::Error;
      }
    } else if (a == "--setting") {
      std::string setting;
      if (!value(setting)) return Parse::Error;
      std::optional<Options::Setting> parsed = parseSetting(setting);
      if (!parsed) {
        error = "--setting needs SECTION/ENTRY=VALUE, not " + setting;
        return Parse::Error;
      }
      out.settings.push_back(std::move(*parsed));
    } else if (a == "--describe") {
      out.describe = true;
    } else if (a == "--quiet") {
      out.quiet = true;
    } else if (a == "--help" || a == "-h") {
      // Help is answered at once, and the arguments after it are not read.
      return Parse::Help;
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return Parse::Error;
    } else {
      out.lines.push_back(a);
    }
  }
  // Reached only when every argument was read without error or help.
  return Parse::Run;
}

}  // namespace hostoptions
