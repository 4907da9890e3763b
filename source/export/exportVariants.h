// What the export does differently in the Rhino 8 and Rhino 7 deliverables (exportVariants8.cpp /
// exportVariants7.cpp). User-interface thread unless said otherwise.
#pragma once

#include "rhinoSdk.h"

// Whether the export counts a layer as shown beyond its own switch: Rhino 8 also asks the layer's
// visibility in the model; Rhino 7 never does. Any thread.
bool layerModelVisibleForExport(const CRhinoLayer& layer);
// The layers selected in the layer panel (the SDK's answer: -1 when the panel cannot tell).
int layerPanelSelection(CRhinoDoc& doc, ON_SimpleArray<int>& indices);
// The view the archive's thumbnail shows; null when Rhino has none.
CRhinoView* thumbnailView(CRhinoDoc& doc);
