// The host's edits of the document and its idle time: what a person does in Rhino between the
// plug-in's commands (move an object, delete it, change a material, a layer, a light, a named
// view, the camera, ...), written as lines of a script or typed at the prompt.
//
// Each edit is a command of the host's own, registered in Rhino's command table, so running one
// raises the begin- and end-command events as Rhino does; the edit itself goes through the
// document model (CRhinoDoc, its tables, the RDK document), which raises the document events
// Rhino would. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostedits {

// Registers the edit commands (once; later calls do nothing).
void registerEditCommands();

// The line without blanks, tabs and carriage returns at either end.
std::string trimmed(const std::string& line);

// Splits a line into words: blanks separate, double quotes keep blanks in a word, and a word
// that starts with '{' or '[' takes the rest of the line (a JSON value).
std::vector<std::string> splitWords(const std::string& line);

enum class LineResult {
  Done,     // the command or edit ran and reported success (or that it did nothing) to the host
  Failed,   // an edit could not be made (its message is on the command line), or a command
            // reported failure or cancel (or let an exception escape)
  Unknown,  // no command has that name
  Exit,     // "Exit": the caller stops reading lines
};

// Runs one line: Idle, Close, Exit and AtPump here; an edit with its arguments; otherwise the whole
// line as a command name. The loop settles afterwards (timers and idle time run).
// "AtPump K LINE" runs nothing now: LINE (an edit or a command) runs inside the K-th PumpMessage call
// from now, as something Rhino dispatches while a command pumps its messages (a meter of a push, a
// push's wait for its workers); a line whose pump has not come when the lines end is reported by
// finishPumpLines.
LineResult runLine(const std::string& line);

// Prints, on the command line, every AtPump line whose pump never came and forgets it; answers how
// many AtPump lines did not run or failed in their pump (the host counts each as a failed line).
int finishPumpLines();

// Runs the user-interface loop for that long: timers, posted tasks and idle time, with short
// sleeps between rounds as a waiting Rhino does.
void idleFor(std::uint64_t milliseconds);
// Turns the loop until nothing but idle work is left.
void settle();

}  // namespace hostedits
