// Stand-in for wxWidgets' MFC bridge (wxMSW only), with its shape: wxMFCApp<T> is an MFC
// application class whose start-up starts wxWidgets and the wx application, and whose exit
// cleans wxWidgets up; wxAppWithMFC is the wx application class meant for it. On GTK,
// wxWidgets starts on the process's own arguments (there is no module handle to start on).
#pragma once

#include <wx/app.h>
#include <wx/init.h>

#include "afxwin.h"

template <typename T>
class wxMFCApp : public T {
 public:
  typedef T BaseApp;

  BOOL InitInstance() override {
    if (!BaseApp::InitInstance()) return FALSE;
    static int argc = 1;
    static wxChar program[] = wxT("nimb-rhino");
    static wxChar* argv[] = {program, nullptr};
    if (!wxEntryStart(argc, argv)) return FALSE;
    m_started = true;
    if (!wxTheApp || !wxTheApp->CallOnInit()) return FALSE;
    if (!InitMainWnd()) return FALSE;
    return TRUE;
  }

  int ExitInstance() override {
    if (m_started) {
      if (wxTheApp) wxTheApp->OnExit();
      wxEntryCleanup();
      m_started = false;
    }
    return BaseApp::ExitInstance();
  }

 protected:
  // Makes the application's main window known to wx; the default makes none.
  virtual BOOL InitMainWnd() { return TRUE; }

 private:
  bool m_started = false;
};

// The wx application to use with wxMFCApp: wx's own event loop is not run, MFC's is.
class wxAppWithMFC : public wxApp {
 public:
  bool OnInit() override { return true; }
};
