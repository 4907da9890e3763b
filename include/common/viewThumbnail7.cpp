// Rhino 7: the thumbnail is drawn straight at 256 by 256; nothing is resampled.
#include "uiThread.h"
#include "viewThumbnail.h"

bool saveViewThumbnail(CRhinoView& view, const wchar_t* path) {
  requireUiThread(UiOperation::viewThumbnail);
  CRhinoDib dib;
  if (!renderViewToDib(view, ON_4iRect(0, 0, 256, 256), dib)) return false;
  // Whether the file was written reaches the caller: a full disk or a bad path is not success.
  return dib.WriteToFile(path, 0);
}
