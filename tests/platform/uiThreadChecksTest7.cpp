// Rhino 7: a worker takes the application's active view and asks the RDK's custom render mesh
// manager in its viewport, as the visitors and the camera poller do off the user-interface thread.
#include "RhRdkHeaders.h"
#include "rhinoSdk.h"
#include "uiThreadChecksTest.h"

namespace uithreadtest {

int readCustomRenderMeshes(const CRhinoDoc& doc, const CRhinoObject& object) {
  const CRhinoView* view = RhinoApp().ActiveView();
  if (view == nullptr) return 0;
  const ON_Viewport& viewport = view->ActiveViewport().VP();
  const auto& manager = RhRdkCustomRenderMeshManager();
  if (!manager.HasCustomMeshes(viewport, object, doc, RhinoDefaultRendererId(), nullptr, 0)) return 0;
  CRhRdkCustomRenderMeshes meshes(object);
  manager.CustomMeshes(viewport, RhinoDefaultRendererId(), doc, meshes, nullptr, 0);
  return meshes.Count();
}

}  // namespace uithreadtest
