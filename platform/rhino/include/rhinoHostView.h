// Host controls for views and drawing of the RhinoCore stand-in.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "rhinoSdk.h"

namespace rhinohost {

// Creates a view of the document (the document's views live until it closes) and makes it the
// document's active view when it has none.
CRhinoView* createView(CRhinoDoc* doc, const ON_Viewport& camera, int width, int height);
void setActiveView(CRhinoDoc* doc, CRhinoView* view);
// The document's active view, or null (in both deliverables; the plug-in asks the SDK).
CRhinoView* activeView(const CRhinoDoc* doc);
std::vector<CRhinoView*> views(const CRhinoDoc* doc);

// Raises the view-modified event for a view: every registered and enabled watcher's Notify runs
// now, on the calling thread. Answers the number of watchers notified.
int fireViewModified(CRhinoView* view);
// Gives the view's active viewport a new camera and raises the event (as Rhino does after the
// user moved the camera).
int moveCamera(CRhinoView* view, const ON_Viewport& camera);
// Registered view-modified watchers (enabled or not).
int viewModifiedWatcherCount();
// Number of RhinoApp().ActiveView() calls so far, from every thread (a poller's polls).
long long activeViewCallCount();

// Something the display pipeline draws: triangles in world coordinates and one colour.
struct DisplayMesh {
  std::vector<ON_3dPoint> vertices;
  std::vector<std::array<int, 3>> triangles;
  std::array<unsigned char, 3> color{200, 200, 200};
};
using DisplayMeshSink = std::function<void(const DisplayMesh&)>;
// Hands the pipeline the meshes to draw for a document. Without a source set here the pipeline
// draws the document's visible objects (render meshes, block references with their
// definitions), one colour per layer.
using DisplayMeshSource = std::function<void(const CRhinoDoc& doc, const DisplayMeshSink& sink)>;
void setDisplayMeshSource(DisplayMeshSource source);

// Installs or removes a standard display mode (all three are installed at start).
void setDisplayModeInstalled(const ON_UUID& id, bool installed);

}  // namespace rhinohost
