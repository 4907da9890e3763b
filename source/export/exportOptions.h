// The user's choices for an export, as the export command hands them to the exporter.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "nimbFormatters.h"
#include "rhinoSdk.h"

// Which objects an export takes. Log lines print it by name.
enum class ExportMode : std::int32_t {
  ByDoc = 0,              // every visible renderable object of the document
  ByLayerSelection = 1,   // those of the layers selected in the layer panel and their visible sublayers
  ByObjectSelection = 2,  // the selected objects that are visible and renderable
};

template <>
struct NimbNameTable<ExportMode> {
  static constexpr std::pair<int, const char*> entries[] = {
      {0, "ByDoc"}, {1, "ByLayerSelection"}, {2, "ByObjectSelection"}};
};
NIMB_NAME_TABLE_FORMATTER(ExportMode);

// Orders objects as the document holds them (the order they were added), so that an export of
// the same document writes its units, chains and index entries in the same order every time.
struct NimbDocumentOrderLess {
  bool operator()(const CRhinoObject* a, const CRhinoObject* b) const {
    return a->RuntimeSerialNumber() < b->RuntimeSerialNumber();
  }
};

// Filled on the user-interface thread by the export command, copied by the exporter.
struct ExportOptions {
  // "Export All" is chosen when the dialog opens, with one merged node per top-level layer (the
  // first depth radio), so an Export press always has a defined choice.
  ExportMode mode = ExportMode::ByDoc;
  int depth = 1;
  bool merged = true;
  std::set<CRhinoObject*, NimbDocumentOrderLess> objects;  // the objects to export
  std::set<int> selectedLayers;  // layer indices selected in the layer panel (ByLayerSelection only)
  std::wstring filePath;         // the target ".ruzev" file
};
