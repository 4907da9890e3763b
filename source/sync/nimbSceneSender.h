// One named view as a renderer scene, shared by both deliverables' walks over the named views.
// User-interface thread only.
#pragma once

#include "NimbPlugin.h"
#include "opennurbs.h"

// AddScene with the view's 36-character id text, its name, and its camera and field of view from
// viewportToRendererCamera (the field of view starting at 45 degrees).
void addNamedViewScene(NimbSession session, const ON_3dmView& view, float unitScale);
