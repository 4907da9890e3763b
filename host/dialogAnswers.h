// Answers for the plug-in's wx dialogs from the host's answer script, as a user would give them.
//
// Two kinds of line (the first word is case-insensitive):
//   ExportOptions [all|objects|layers] [keep|flat] [1|2|3] [export|cancel]
//       the export options dialog: the mode radio to choose, "Keep layer Structure" checked
//       (keep) or not (flat), the depth radio, then the Export button (the default) or the
//       caption's close box. Words left out leave that control as the dialog shows it.
//   FileDialog PATH | FileDialog cancel
//       the next file dialog: OK with that path, or Cancel.
//   BusyDialog cancel | BusyDialog wait
//       the next "waiting for the renderer" dialog: its Cancel button is pressed as soon as it
//       shows, or it is left to close by itself when the renderer is ready.
// Answers are used in order, each kind from its own queue. An options or file dialog that finds
// no answer of its kind is cancelled (with a note on stderr), so a scripted run never waits for a
// user; a wait dialog without an answer waits, as it does for a user who does nothing.
//
// The options and wait dialogs are answered from inside their modal loops, through the MFC
// stand-in's dialog-shown listener, by setting their controls and clicking their buttons the way
// wx delivers a click; file dialogs through wxModalDialogHook. Nothing is installed when the host
// runs interactively: the dialogs then really open.
#pragma once

#include <string>

namespace dialoganswers {

// Takes a line of the answer script when it is a dialog answer (true); false for any other line.
// A malformed dialog answer is taken and reported in *error (empty otherwise).
bool takeLine(const std::string& line, std::string* error);

// Installs the listener and the hook that answer the plug-in's dialogs. User-interface thread.
void install();

}  // namespace dialoganswers
