// The application objects that let wxWidgets run inside Rhino's MFC process: MFC starts the
// module's application object, which starts wxWidgets and creates NimbWxApp through the wx
// application factory registered at static construction.
#pragma once

#include <wx/msw/mfc.h>

class NimbMfcWinApp : public wxMFCApp<CWinApp> {
 protected:
  // Rhino owns the main window: nothing is created or wrapped.
  BOOL InitMainWnd() override { return TRUE; }
};

class NimbWxApp : public wxAppWithMFC {};

// The module's one MFC application object.
NimbMfcWinApp& nimbMfcWinApp();
