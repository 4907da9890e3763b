// Sending the document's named views to the renderer as scenes (the SendScenes command).
//
// Each named view becomes one renderer scene (its id, its name and its camera); like lights,
// scenes are sent only on this command. User-interface thread only.
#pragma once

#include "NimbPlugin.h"

class CRhinoDoc;
class CRhinoDocProperties;

// AddScene for each named view in the document's order, then the "sync_camera" event with the
// number of views, then SendScenes with the document's path. unitScale: the renderer's
// centimetres per model unit.
void sendNamedViewsAsScenes(NimbSession session, CRhinoDoc* doc, float unitScale);

// AddScene for each named view; answers the number of views the event reports. One form per
// deliverable: Rhino 8 walks by index and counts what the document holds, Rhino 7 walks until
// the document answers no view and counts what it found.
int addNamedViewScenes(NimbSession session, const CRhinoDocProperties& properties, float unitScale);
