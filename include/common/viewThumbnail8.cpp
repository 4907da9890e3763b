// Rhino 8: the thumbnail is drawn at the view's client size and resampled to 256 by 256.
#include "uiThread.h"
#include "viewThumbnail.h"

bool saveViewThumbnail(CRhinoView& view, const wchar_t* path) {
  requireUiThread(UiOperation::viewThumbnail);
  RECT client{};
  view.GetClientRect(&client);
  const ON_4iRect rect(client.left, client.top, client.right, client.bottom);
  CRhinoDib dib;
  if (!renderViewToDib(view, rect, dib)) return false;
  if (!dib.Resize(256, 256, 1)) return false;
  // Whether the file was written reaches the caller: a full disk or a bad path is not success.
  return dib.WriteToFile(path, 0);
}
