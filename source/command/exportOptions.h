// The user's choices for an export, as the export command hands them to the exporter.
#pragma once

#include <cstdint>
#include <utility>

#include "nimbFormatters.h"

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
