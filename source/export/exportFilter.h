// The tests that decide which objects an export takes. Each says where it runs: the render test
// asks hasRenderContent, an operation of the user-interface thread (uiThread.h), and so do the
// tests built on it, which the command's selection and the exporter's scan make there; the group
// member tests read the document only, and the group handler makes them inside the unit tasks on
// the exporter's workers. None of them may run while the document is edited.
#pragma once

#include <vector>

#include "exportOptions.h"
#include "rhinoSdk.h"

// The object has or can make render meshes (hasRenderContent with its document), whatever its
// visibility. User-interface thread (the exporter's scan).
bool isExportRenderable(const CRhinoObject& object);
// The export filter: visible, in a space, on a layer shown in the model (Rhino 8 only), not
// deleted, renderable. User-interface thread, as isExportRenderable (the command's selection).
bool passesExportFilter(const CRhinoObject& object);
// A group member that a group unit exports: visible, in a space, on a layer shown in the model
// (Rhino 8 only), not deleted (no render test). Any thread: the group handler asks it on a worker.
bool isVisibleGroupMember(const CRhinoObject& object);
// The group's members that a group unit exports, in the order the group lists them. Any thread:
// the exporter's scan asks it on the user-interface thread, the group handler on a worker.
std::vector<const CRhinoObject*> visibleGroupMembers(const CRhinoGroup& group);
