#include "nimbCWxDialog.h"

#include <cstring>
#include <memory>

#include "uiThread.h"

NimbCWxDialog::wxNativeContaienrWindowCDlg::wxNativeContaienrWindowCDlg(wxNativeContainerWindowHandle handle,
                                                                        CWnd* dialog)
    : wxNativeContainerWindow(handle), m_dialog(dialog) {}

void NimbCWxDialog::wxNativeContaienrWindowCDlg::SetTitle(const wxString& title) {
  // The base class only reports that native windows cannot be retitled. The caption belongs to
  // the dialog's own window (wxMSW's SetLabel sets that window's text; wxGTK's only keeps the
  // label), so the text goes to the dialog window directly.
  wxWindow::SetLabel(title);
  if (m_dialog != nullptr) m_dialog->SetWindowText(title.wc_str());
}

NimbCWxDialog::NimbCWxDialog(CWnd* parent, Builder contentBuilder)
    : CRhinoDialog(static_cast<const wchar_t*>(nullptr), parent), builder(std::move(contentBuilder)) {}

NimbCWxDialog::~NimbCWxDialog() = default;

void NimbCWxDialog::fillDialogTemplate(void* buffer) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  std::memset(bytes, 0, kTemplateSize);
  DLGTEMPLATE head{};
  head.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;  // 0x90C80080
  head.dwExtendedStyle = 0;
  head.cdit = 0;
  head.x = 34;
  head.y = 22;
  head.cx = 500;
  head.cy = 500;
  std::memcpy(bytes, &head, sizeof head);
  // Bytes 18-23 stay 0: no menu, the standard dialog class, an empty title.
}

INT_PTR NimbCWxDialog::DoModal() {
  requireUiThread(UiOperation::dialogModal);
  // Zeroed and WORD-aligned, as the template's arrays must be.
  auto buffer = std::make_unique<std::uint16_t[]>(kTemplateSize / 2);
  fillDialogTemplate(buffer.get());
  InitModalIndirect(reinterpret_cast<LPCDLGTEMPLATE>(buffer.get()), nullptr, nullptr);
  INT_PTR result = CRhinoDialog::DoModal();
  m_lpDialogTemplate = nullptr;
  container = nullptr;
  return result;
}

BOOL NimbCWxDialog::OnInitDialog() {
  BOOL base = CRhinoDialog::OnInitDialog();
  container = new wxNativeContaienrWindowCDlg(reinterpret_cast<wxNativeContainerWindowHandle>(GetSafeHwnd()), this);
  if (builder) builder(container);
  return base != 0 ? TRUE : FALSE;
}
