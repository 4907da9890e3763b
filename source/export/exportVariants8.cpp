// Rhino 8: model visibility counts, the document's layer panel and active view, metres per unit.
#include "exportVariants.h"

bool layerModelVisibleForExport(const CRhinoLayer& layer) { return layer.ModelIsVisible(); }

int layerPanelSelection(CRhinoDoc& doc, ON_SimpleArray<int>& indices) {
  return RhinoLayerManagerSelectedLayers(doc, indices);
}

float exportCentimetersPerUnit(const ON_UnitSystem& units) {
  return static_cast<float>(units.MetersPerUnit(ON_DBL_QNAN) * 100.0);
}

CRhinoView* thumbnailView(CRhinoDoc& doc) { return doc.ActiveView(); }
