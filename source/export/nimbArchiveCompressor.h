// Packing the export's work folder into the ".ruzev" archive the user chose.
//
// The archive is a ZIP file made by the 7-Zip module beside the plug-in ("7z.dll") through the
// archive library. It is written under a free temporary name beside the target and moved over the
// target only when it was written completely; on any failure the target is left as it was.
//
// Thread use: compressFolderTo runs on the user-interface thread (it draws the status-bar meter and
// pumps Rhino's messages while it waits); the packing runs on a task-graph worker and the archive
// library's own threads. uniqueArchivePath and scaleArchiveTotal may be called from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

class CRhinoDoc;
class ProgressCallback;

// The largest scaled total handed to the meter.
inline constexpr std::uint64_t kArchiveTotalLimit = 2147483647u;

struct ArchiveScale {
  std::uint64_t divisor;      // power of two by which byte counts are divided for the meter
  std::uint64_t scaledTotal;  // the total divided by the divisor, at most kArchiveTotalLimit
};

// The smallest power-of-two divisor that brings the total to kArchiveTotalLimit or below.
ArchiveScale scaleArchiveTotal(std::uint64_t totalBytes);

// A path beside the target that does not exist yet: the target itself when nothing is there,
// otherwise "{stem}__tmp.{extension}" (the extension keeps its dot: model.ruzev gives
// model__tmp..ruzev), repeated while that exists too. Anything at a path counts, also a dangling
// link. Names are handled as they are stored, without any code-page conversion.
std::filesystem::path uniqueArchivePath(const std::filesystem::path& target);

// Packs the direct entries of workFolder (regular files by their own name, folders with everything
// inside them; links and other entries left out) into the archive at target, with the 7-Zip module
// at libraryPath. progress receives a new meter for the document, which shows txtBuildingArchive
// while the archive is packed and is ended on every way out (it stays in the slot, as the owner
// keeps it). True when the archive is at target. False when anything failed: the failure is
// logged as a warning, the target is untouched and no temporary file is left behind.
bool compressFolderTo(CRhinoDoc* doc, const std::filesystem::path& libraryPath, const std::filesystem::path& workFolder,
                      std::unique_ptr<ProgressCallback>& progress, const std::filesystem::path& target);

// The 7-Zip module's path: "7z.dll" in the plug-in's folder.
std::filesystem::path sevenZipLibraryPath();
