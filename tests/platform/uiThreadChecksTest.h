// What the thread-rule tests of the stand-ins read in each deliverable's own form.
#pragma once

#include "rhinoSdk.h"

namespace uithreadtest {

// Asks for the object's custom render meshes the way the deliverable's visitors do on workers
// (Rhino 8: the object itself; Rhino 7: the RDK's manager in the active view) and answers how
// many meshes came back.
int readCustomRenderMeshes(const CRhinoDoc& doc, const CRhinoObject& object);

}  // namespace uithreadtest
