#pragma once

#include "afxwin.h"

// Rhino's dialog base: an MFC dialog that Rhino owns and keeps modal to its main window.
class CRhinoDialog : public CDialog {
 public:
  explicit CRhinoDialog(UINT templateId = 0, CWnd* parent = nullptr) : CDialog(templateId, parent) {}
  CRhinoDialog(const wchar_t* templateName, CWnd* parent = nullptr) : CDialog(templateName, parent) {}
  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
};
