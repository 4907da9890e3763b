// Rhino 7: only a layer's own switch counts, the application's layer panel and active view.
#include "exportVariants.h"

bool layerModelVisibleForExport(const CRhinoLayer&) { return true; }

int layerPanelSelection(CRhinoDoc&, ON_SimpleArray<int>& indices) { return RhinoLayerManagerSelectedLayers(indices); }

CRhinoView* thumbnailView(CRhinoDoc&) { return RhinoApp().ActiveView(); }
