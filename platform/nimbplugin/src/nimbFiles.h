// The library's mesh and material files (formats in the library's README).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "nimbExportContent.h"
#include "nimbPluginState.h"

namespace nimbfiles {

// Both write beside the target under a temporary name and rename on success, so a failed write
// leaves an older file untouched. False when the file could not be written.
bool writeMeshFile(const std::string& path, const nimbstate::ExportContent& content);
bool writeMaterialFile(const std::string& path,
                       const std::vector<std::pair<std::string, nimbstate::MaterialData>>& materials);

}  // namespace nimbfiles
