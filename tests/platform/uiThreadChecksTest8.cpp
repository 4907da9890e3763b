// Rhino 8: a worker asks the object itself for its custom render meshes.
#include "RhRdkHeaders.h"
#include "rhinoSdk.h"
#include "uiThreadChecksTest.h"

namespace uithreadtest {

int readCustomRenderMeshes(const CRhinoDoc&, const CRhinoObject& object) {
  if (!object.HasCustomRenderMeshes(ON::mesh_type::render_mesh, nullptr, nullptr, nullptr, nullptr)) return 0;
  CRhRdkObjectAncestry ancestry;
  auto meshes = object.RenderMeshes(ON::mesh_type::render_mesh, nullptr, &ancestry, nullptr, nullptr, nullptr, nullptr);
  return meshes != nullptr ? static_cast<int>(meshes->InstanceCount()) : 0;
}

}  // namespace uithreadtest
