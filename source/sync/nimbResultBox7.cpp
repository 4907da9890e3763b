// Rhino 7: result boxes are Rhino's own message boxes with the bare caption.
#include "nimbClient.h"
#include "rhinoSdk.h"
#include "uiThread.h"

int showResultBox(const wchar_t* text, const wchar_t* caption, unsigned flags) {
  requireUiThread(UiOperation::resultBox);
  return RhinoMessageBox(text, caption, flags);
}
