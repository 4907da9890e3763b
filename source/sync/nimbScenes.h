// Sending the document's named views to the renderer as scenes (the SendScenes command).
//
// Each named view becomes one renderer scene (its id, its name and its camera); like lights,
// scenes are sent only on this command. User-interface thread only.
#pragma once

#include "NimbPlugin.h"

class CRhinoDoc;

// AddScene for each named view in the document's order, then the "sync_camera" event with the
// number of views, then SendScenes with the document's path. unitScale: the renderer's
// centimetres per model unit. The Rhino 7 deliverable walks the views in its own file.
void sendNamedViewsAsScenes(NimbSession session, CRhinoDoc* doc, float unitScale);
