// The stand-ins set up for one run of the host, from its command line: the system language, the
// application profile, the renderer library's log folder, who answers the boxes and dialogs (the
// answer script, or the person at the terminal), where printed text and the status-bar meter go,
// and the document the plug-in will find open. Everything here happens before the plug-in module
// is loaded, so the plug-in starts in the Rhino the options describe. User-interface thread.
#pragma once

#include <string>

#include "hostOptions.h"

namespace standinsetup {

// Configures the stand-ins and adds the lines of the script file to options.lines. False with
// the message to print when the run cannot start (an unreadable script or answer script).
bool configure(hostoptions::Options& options, std::string& error);

// Opens the document: the document file when the options name one, else an empty document;
// then registers the host's edit commands. False with the message to print when the file is
// unreadable or malformed (the reader's refusal names the key and its path).
bool openDocument(const hostoptions::Options& options, std::string& error);

// Whether a person is at the terminal: standard input is one.
bool terminalInput();

}  // namespace standinsetup
