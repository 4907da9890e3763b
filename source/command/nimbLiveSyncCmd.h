// The eleven live-sync commands. Each calls one operation of the session controller, prints its
// success line when the operation reports success, and always reports success to Rhino: a
// refusal or failure reaches the user through the controller's own lines and boxes.
#pragma once

// Formats `message` as a format string without arguments, adds a line feed and prints it with
// the "Nimb ZariRida: " prefix.
void printFormattedLine(const char* message);
