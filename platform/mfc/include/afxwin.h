// Stand-in for the parts of MFC that the plug-in uses: the module's application object, windows
// and modal dialogs built from an in-memory dialog template.
//
// A dialog's window is a real native top-level window (GTK); its HWND is the window's
// GdkWindow*, the handle wxNativeContainerWindow wraps on GTK. The modal loop turns the host's
// loop (win32host::pumpOnce) and the native event loop until EndDialog. User-interface thread only.
#pragma once

#include <cstdint>

#include "windows.h"

// The module's application object. Constructing one registers it; the host starts every
// registered application after loading a module (InitInstance) and stops it at exit
// (ExitInstance), as MFC does when a DLL is attached and detached.
class CWinApp {
 public:
  explicit CWinApp(const wchar_t* appName = nullptr);
  virtual ~CWinApp();
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  virtual BOOL InitInstance();
  virtual int ExitInstance();

  const wchar_t* m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;  // the module that holds the object
};

// The application object of the calling module (the last one constructed), or null.
CWinApp* AfxGetApp();
// The module instance of the application object (the plug-in's module).
HINSTANCE AfxGetInstanceHandle();

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  HWND GetSafeHwnd() const { return m_hWnd; }
  // The caption of a top-level window.
  void SetWindowText(const wchar_t* text);
  void GetClientRect(RECT* rect) const;
  BOOL EnableWindow(BOOL enable = TRUE);

  HWND m_hWnd = nullptr;
};
