// Document event watcher, Rhino 7: every attribute change of a tracked object resends it (Rhino 7
// has none of the mesh-modifier data that Rhino 8 compares), and a layer's visibility counts as
// changed when its own switch changes.
#include "nimbRhEventWatcher.h"

bool attributeChangeMatters(const ON_3dmObjectAttributes&, const ON_3dmObjectAttributes&, const std::set<int>&) {
  return true;
}

bool layerVisibilityChanged(const ON_Layer& layer, const ON_Layer& oldSettings) {
  return layer.IsVisible() != oldSettings.IsVisible();
}
