// Stand-in for the parts of MFC that the plug-in uses: the module's application object, windows
// and modal dialogs built from an in-memory dialog template.
//
// A dialog's window is a real native top-level window (GTK); its HWND is the window's
// GdkWindow*, the handle wxNativeContainerWindow wraps on GTK. The modal loop turns the host's
// loop (win32host::pumpOnce) and the native event loop until EndDialog. User-interface thread only.
#pragma once

#include <string>

#include <cstdint>

#include "windows.h"
#include "winuser.h"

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

  // The application's stored setting `entry` of `section`, or `defaultValue` (empty when null)
  // when none is stored. (MFC answers a CString; the stand-in a std::wstring.)
  std::wstring GetProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue = nullptr);
  // The stored setting as a whole number, or `defaultValue` when none is stored or what is stored
  // is not a decimal number that fits (the registry would hold a DWORD).
  UINT GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue);

  const wchar_t* m_pszAppName = nullptr;
  HINSTANCE m_hInstance = nullptr;  // the module that holds the object
};

// The application object of the calling module (the last one constructed), or null.
CWinApp* AfxGetApp();
// The module instance of the application object (the plug-in's module).
HINSTANCE AfxGetInstanceHandle();

class CWnd;

// Message maps: a class that handles window messages lists them between BEGIN_MESSAGE_MAP and
// END_MESSAGE_MAP (ON_MESSAGE entries) and says DECLARE_MESSAGE_MAP() in its declaration; the
// maps of its bases are searched after its own.
using AFX_PMSG = LRESULT (CWnd::*)(WPARAM, LPARAM);
struct AFX_MSGMAP_ENTRY {
  UINT nMessage;
  AFX_PMSG pfn;
};
struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                              \
    using ThisClass = theClass;                                                  \
    using TheBaseClass = baseClass;                                              \
    static const AFX_MSGMAP_ENTRY entries[] = {
#define ON_MESSAGE(message, memberFxn) {message, static_cast<AFX_PMSG>(&ThisClass::memberFxn)},
#define END_MESSAGE_MAP()                                                     \
  { 0, nullptr }                                                              \
  }                                                                           \
  ;                                                                           \
  static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]}; \
  return &map;                                                                \
  }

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
  // Delivers a message through the message maps; FALSE when no entry takes it.
  BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);

  HWND m_hWnd = nullptr;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
};

// A modal dialog built from an in-memory dialog template (InitModalIndirect). DoModal creates
// the dialog's native window (its size and caption from the template, in dialog units), calls
// OnInitDialog, shows the window when the template says WS_VISIBLE, and runs the modal loop
// until EndDialog; the caption's close box ends the dialog with IDCANCEL. DoModal returns the
// EndDialog code, or -1 without a template or without a display.
class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr);
  CDialog(const wchar_t* templateName, CWnd* parent = nullptr);
  ~CDialog() override;

  // The template must stay valid until DoModal returns. A null parent keeps the one given to
  // the constructor.
  BOOL InitModalIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent = nullptr, void* initParam = nullptr);
  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  void EndDialog(int result);

  // Disables and enables the dialog's window while another modal window runs above it.
  virtual void BeginModalState();
  virtual void EndModalState();

 protected:
  LPCDLGTEMPLATE m_lpDialogTemplate = nullptr;
  CWnd* m_pParentWnd = nullptr;
  int m_nModalResult = -1;

 private:
  bool m_ended = false;
  void* m_window = nullptr;  // GtkWidget* of the dialog's window while it exists
};
