// Rhino 8: model visibility counts, the document's layer panel and active view.
#include "exportVariants.h"

bool layerModelVisibleForExport(const CRhinoLayer& layer) { return layer.ModelIsVisible(); }

int layerPanelSelection(CRhinoDoc& doc, ON_SimpleArray<int>& indices) {
  return RhinoLayerManagerSelectedLayers(doc, indices);
}

CRhinoView* thumbnailView(CRhinoDoc& doc) { return doc.ActiveView(); }
