#include "rhinoSdk.h"
#include "win32Host.h"

INT_PTR CRhinoDialog::DoModal() {
  win32host::requireUiThread("CRhinoDialog::DoModal");
  // Without an owner the dialog belongs to Rhino's main window.
  if (m_pParentWnd == nullptr) m_pParentWnd = RhinoApp().GetMainWnd();
  return CDialog::DoModal();
}

BOOL CRhinoDialog::OnInitDialog() { return CDialog::OnInitDialog(); }

CWnd* CRhinoApp::GetMainWnd() const {
  static CWnd* mainWindow = [] {
    auto* w = new CWnd();
    w->m_hWnd = RhinoApp().MainWnd();
    return w;
  }();
  return mainWindow;
}
