#include "nimbWxApp.h"

namespace {
// Built at load with no application name, as MFC expects of a DLL's application object.
NimbMfcWinApp theApp;
}  // namespace

NimbMfcWinApp& nimbMfcWinApp() { return theApp; }

wxIMPLEMENT_APP_NO_MAIN(NimbWxApp);
