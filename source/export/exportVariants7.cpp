// Rhino 7: only a layer's own switch counts, the application's layer panel and active view, and
// the push's unit scale (100 over the units per metre, 100 when that is not usable).
#include "exportVariants.h"
#include "nimbRhRenderBuilder.h"

bool layerModelVisibleForExport(const CRhinoLayer&) { return true; }

int layerPanelSelection(CRhinoDoc&, ON_SimpleArray<int>& indices) { return RhinoLayerManagerSelectedLayers(indices); }

float exportCentimetersPerUnit(const ON_UnitSystem& units) { return liveSyncUnitScale(units); }

CRhinoView* thumbnailView(CRhinoDoc&) { return RhinoApp().ActiveView(); }
