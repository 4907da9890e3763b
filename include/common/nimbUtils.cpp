/*
 * Supplies the plug-in's display name and prints prefixed text on Rhino's command line, only from
 * the user-interface thread.
 */
#include "nimbUtils.h"

#include "rhinoSdk.h"
#include "uiThread.h"

const wchar_t* plugInDisplayName() { return L"Nimb ZariRida"; }

void printWithPrefix(const char* text) {
  requireUiThread(UiOperation::commandLinePrint);
  RhinoApp().Print("%s", "Nimb ZariRida: ");
  // A null text prints only the prefix.
  RhinoApp().Print("%s", text != nullptr ? text : "");
}

void printLineWithPrefix(const wchar_t* line) {
  requireUiThread(UiOperation::commandLineLine);
  RhinoApp().Print(L"Nimb ZariRida: %s\n", line != nullptr ? line : L"");
}
