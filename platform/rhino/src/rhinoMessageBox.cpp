#include "rhinoSdk.h"
#include "win32Host.h"

HWND CRhinoApp::MainWnd() const {
  // Rhino's main window is not a real window here; a fixed non-null handle lets boxes record
  // that Rhino owns them.
  static char mainWindow;
  return reinterpret_cast<HWND>(&mainWindow);
}

int RhinoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type) {
  win32host::requireUiThread("RhinoMessageBox");
  return win32host::showMessageBox("RhinoMessageBox", RhinoApp().MainWnd(), text, caption, type);
}
