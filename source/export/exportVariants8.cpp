// Rhino 8: model visibility counts, the document's layer panel and active view, metres per unit.
#include <cmath>

#include "exportVariants.h"

bool layerModelVisibleForExport(const CRhinoLayer& layer) { return layer.ModelIsVisible(); }

int layerPanelSelection(CRhinoDoc& doc, ON_SimpleArray<int>& indices) {
  return RhinoLayerManagerSelectedLayers(doc, indices);
}

float exportCentimetersPerUnit(const ON_UnitSystem& units) {
  const double scale = units.MetersPerUnit(ON_DBL_QNAN) * 100.0;
  // A document without units answers NaN, which would write every position and instance
  // translation of the archive as NaN (null in the index): such a model is taken in metres, as
  // live sync takes it.
  if (!std::isfinite(scale) || scale <= 1e-12) return 100.0f;
  return static_cast<float>(scale);
}

CRhinoView* thumbnailView(CRhinoDoc& doc) { return doc.ActiveView(); }
