// Rhino 8: result boxes are Windows message boxes on Rhino's main window, titled after Rhino.
#include <string>

#include "nimbClient.h"
#include "rhinoSdk.h"
#include "uiThread.h"
#include "windows.h"

// The title prefix names the Rhino the user runs, so the box reads as Rhino's own.
int showRhinoMessageBox(const wchar_t* text, const wchar_t* caption, unsigned flags) {
  std::wstring title = L"Rhinoceros 8 ";
  title += caption != nullptr ? caption : L"";
  return MessageBoxW(RhinoApp().MainWnd(), text, title.c_str(), flags);
}

int showResultBox(const wchar_t* text, const wchar_t* caption, unsigned flags) {
  requireUiThread(UiOperation::resultBox);
  return showRhinoMessageBox(text, caption, flags);
}
