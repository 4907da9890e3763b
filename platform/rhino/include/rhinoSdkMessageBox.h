#pragma once

#include "windows.h"

// Rhino's message box: owned by Rhino's main window, answers with the pressed button's id
// (IDOK, IDCANCEL, IDYES, ...). Recorded and answered like every box of the win32 stand-in
// (kind "RhinoMessageBox").
int RhinoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type);
