// A modal Rhino dialog whose content is built with wxWidgets controls.
//
// DoModal builds a 500 by 500 dialog-unit template, lets MFC create the dialog window, wraps
// that window in a wx top-level window (the container) and calls the builder with it; the
// builder creates the controls, sets the title (SetTitle) and arranges for the content to end
// the dialog (EndDialog with its own code). The caption's close box ends it with IDCANCEL.
// User-interface thread only.
#pragma once

#include <wx/nativewin.h>

#include <functional>

#include "rhinoSdk.h"

class NimbCWxDialog : public CRhinoDialog {
 public:
  // The wx window that wraps the dialog's native window. wxWidgets deletes it when that window
  // is destroyed; the dialog never does.
  class wxNativeContaienrWindowCDlg : public wxNativeContainerWindow {
   public:
    wxNativeContaienrWindowCDlg(wxNativeContainerWindowHandle handle, CWnd* dialog);
    bool IsMaximized() const override { return false; }
    // Sets the dialog's caption.
    void SetTitle(const wxString& title) override;

   private:
    CWnd* m_dialog;
  };

  using Builder = std::function<void(wxNativeContaienrWindowCDlg*)>;

  // A null parent lets the dialog framework choose the owner.
  NimbCWxDialog(CWnd* parent, Builder builder);
  ~NimbCWxDialog() override;

  INT_PTR DoModal() override;
  BOOL OnInitDialog() override;
  // Writes the 24-byte template (style, position 34/22, size 500/500 dialog units, no menu,
  // the standard class, an empty title). Subclasses may write their own.
  virtual void fillDialogTemplate(void* buffer);

  static constexpr std::size_t kTemplateSize = 24;

 protected:
  Builder builder;
  wxNativeContaienrWindowCDlg* container = nullptr;
};
