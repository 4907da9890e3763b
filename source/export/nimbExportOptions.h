// What the user chose in the export options dialog, and the tests that decide which objects an
// export takes. Filled on the user-interface thread by the export command, copied by the exporter.
#pragma once

#include <set>
#include <string>

#include "nimbFormatters.h"
#include "rhinoSdk.h"

// Orders objects as the document holds them (the order they were added), so that an export of
// the same document writes its units, chains and index entries in the same order every time.
struct NimbDocumentOrderLess {
  bool operator()(const CRhinoObject* a, const CRhinoObject* b) const {
    return a->RuntimeSerialNumber() < b->RuntimeSerialNumber();
  }
};

struct ExportOptions {
  // "Export All" is chosen when the dialog opens, with one merged node per top-level layer (the
  // first depth radio), so an Export press always has a defined choice.
  ExportMode mode = ByDoc;
  int depth = 1;
  bool merged = true;
  std::set<CRhinoObject*, NimbDocumentOrderLess> objects;  // the objects to export
  std::set<int> selectedLayers;  // layer indices selected in the layer panel (ByLayerSelection only)
  std::wstring filePath;         // the target ".ruzev" file
};

// The object has or can make render meshes (custom render meshes first, else its own meshable
// test), whatever its visibility.
bool isExportRenderable(const CRhinoObject& object);
// The export filter: visible, in a space, on a layer shown in the model, not deleted, renderable.
bool passesExportFilter(const CRhinoObject& object);
// A group member that a group unit exports: visible, in a space, on a layer shown in the model,
// not deleted (no render test).
bool isVisibleGroupMember(const CRhinoObject& object);
