/*
 * Gives fixed answers to CWnd calls: the text is dropped, the client rectangle is all zeros, and
 * enabling reports FALSE.
 */
#include "afxwin.h"

void CWnd::SetWindowText(const wchar_t*) {}
void CWnd::GetClientRect(RECT* rect) const {
  // A null pointer is skipped rather than written through.
  if (rect != nullptr) *rect = RECT{0, 0, 0, 0};
}
BOOL CWnd::EnableWindow(BOOL) { return FALSE; }
