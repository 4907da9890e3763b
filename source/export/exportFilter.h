// The tests that decide which objects an export takes. Any thread, while the document is not edited.
#pragma once

#include <vector>

#include "exportOptions.h"
#include "rhinoSdk.h"

// The object has or can make render meshes (hasRenderContent with its document), whatever its
// visibility. User-interface thread.
bool isExportRenderable(const CRhinoObject& object);
// The export filter: visible, in a space, on a layer shown in the model (Rhino 8 only), not
// deleted, renderable.
bool passesExportFilter(const CRhinoObject& object);
// A group member that a group unit exports: visible, in a space, on a layer shown in the model
// (Rhino 8 only), not deleted (no render test).
bool isVisibleGroupMember(const CRhinoObject& object);
// The group's members that a group unit exports, in the order the group lists them.
std::vector<const CRhinoObject*> visibleGroupMembers(const CRhinoGroup& group);
