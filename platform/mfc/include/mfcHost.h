// Host controls of the MFC stand-in; the plug-in never calls these.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afxwin.h"

namespace mfchost {

// Starts every registered application object not yet started (InitInstance); returns false when
// one of them failed. stopApplications runs ExitInstance on the started ones, newest first.
bool startApplications();
void stopApplications();

// The stored settings every application object's GetProfileString reads (the registry of the
// Windows build). Nothing is stored at start; the host and tests store values.
void setProfileString(const std::wstring& section, const std::wstring& entry, const std::wstring& value);
void clearProfile();

// Dialogs whose window exists now (DoModal running), oldest first.
std::vector<HWND> openDialogs();
// Presses the caption's close box of the dialog's window; false for an unknown window.
bool closeDialog(HWND dialog);
// The caption and the size in pixels of a dialog's window.
std::wstring dialogTitle(HWND dialog);
void dialogSize(HWND dialog, int* width, int* height);
// Called with each dialog's window once it is shown, from inside its modal loop.
void setDialogShownListener(std::function<void(HWND)> listener);
// Called when DoModal starts, before the dialog's window exists (a test may hold the creation
// there, e.g. until some other thread has done its part).
void setDialogCreateListener(std::function<void()> listener);
// Pixels per dialog unit: base units x / 4 horizontally, y / 8 vertically.
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 12;

}  // namespace mfchost
