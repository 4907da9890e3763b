#include "nimbArchiveCompressor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

#include "bit7z/bit7z.hpp"
#include "failureBoundary.h"
#include "nimbLog.h"
#include "nimbTaskflow.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "progressCallback.h"
#include "rhinoSdk.h"
#include "stdpaths.h"
#include "textConvert.h"
#include "uiThread.h"
#include "uiWait.h"

namespace fs = std::filesystem;

namespace {

// hardware_concurrency may report 0 when it cannot tell.
unsigned threadCount() { return std::max(1u, std::thread::hardware_concurrency()); }

}  // namespace

ArchiveScale scaleArchiveTotal(std::uint64_t totalBytes) {
  ArchiveScale scale{1, totalBytes};
  while (scale.scaledTotal > kArchiveTotalLimit) {
    scale.scaledTotal /= 2;
    scale.divisor *= 2;
  }
  return scale;
}

fs::path uniqueArchivePath(const fs::path& target) {
  fs::path candidate = target;
  for (;;) {
    std::error_code ec;
    fs::file_status status = fs::symlink_status(candidate, ec);
    if (ec || status.type() == fs::file_type::not_found) return candidate;
    std::string name = candidate.stem().string() + "_" + "_tmp" + "." + candidate.extension().string();
    candidate = candidate.parent_path() / name;
  }
}

fs::path sevenZipLibraryPath() { return fs::path(wideToUtf8(joinPath(plugInFolderPath(), "7z.dll"))); }

namespace {

// Adds the work folder's direct entries. Links are not followed: only what the export wrote
// there is packed.
void addWorkFolder(bit7z::BitArchiveWriter& writer, const fs::path& workFolder) {
  for (const auto& entry : fs::directory_iterator(workFolder)) {
    fs::file_status status = entry.symlink_status();
    if (fs::is_regular_file(status)) {
      writer.addFile(entry.path().string(), {});
    } else if (fs::is_directory(status)) {
      writer.addDirectory(entry.path().string());
    }
  }
}

// The meter of one packing run. Written by the packing side, read by the user-interface thread:
// the divisor is stored before the scaled total is published.
struct PackingMeter {
  ProgressCallback& meter;
  std::atomic<std::uint64_t> divisor = 1;
  std::atomic<std::uint64_t> scaledTotal = 0;
  // Shown once the total is known; ended on every way out of the packing.
  ProgressMeterScope shown{meter};

  void connect(bit7z::BitArchiveWriter& writer) {
    writer.setTotalCallback([this](std::uint64_t total) {
      ArchiveScale scale = scaleArchiveTotal(total);
      divisor = scale.divisor;
      scaledTotal.exchange(scale.scaledTotal);
      NIMB_LOG_INFO("CompressionCount: {} {}", total, scale.scaledTotal);
    });
    writer.setProgressCallback([this](std::uint64_t done) {
      meter.setPosition(done / divisor.load());
      return !meter.isCancelled();
    });
  }

  // Waits on the user-interface thread until the run has ended, showing the meter once the total
  // is known. The total arrives before any data is read; a run that ends first (a failure, or
  // nothing to pack) must not leave this thread waiting for it.
  void waitFor(tf::Future<void>& run) {
    using namespace std::chrono_literals;
    bool finished = false;
    while (scaledTotal.load() == 0) {
      if (run.wait_for(10ms) == std::future_status::ready) {
        finished = true;
        break;
      }
    }
    if (scaledTotal.load() != 0) shown.start(scaledTotal.load(), txtBuildingArchive);
    if (!finished)
      waitInUiSlices(run, [this] {
        if (shown.isShown()) meter.refresh();
      });
  }
};

// Moves the finished archive over the target; false (logged, temporary removed) when that fails.
bool replaceTarget(const fs::path& temporary, const fs::path& target) {
  if (temporary == target) return true;
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (!ec) return true;
  std::error_code ignored;
  fs::remove(temporary, ignored);
  NIMB_LOG_WARN("Failed to replace {}: {}", target.string(), ec.message());
  return false;
}

bool packFolder(CRhinoDoc* doc, const fs::path& libraryPath, const fs::path& workFolder,
                std::unique_ptr<ProgressCallback>& progress, const fs::path& target) {
  NIMB_LOG_INFO("Start Compressing");
  progress = makeRhinoProgressCallback(doc);
  PackingMeter meter{*progress};

  // A missing or broken "7z.dll" is the failure the user can mend (by reinstalling), so it is the
  // one told on the command line; the log holds the detail of every failure.
  bool moduleReady = false;  // "7z.dll" loaded and its ZIP handler made
  ScopeExitAction tellMissingModule([&moduleReady] {
    if (!moduleReady && std::uncaught_exceptions() > 0) printLineWithPrefix(txtArchiveModuleMissing);
  });
  bit7z::Bit7zLibrary library(libraryPath.string());
  bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
  moduleReady = true;
  writer.setThreadsCount(threadCount());
  meter.connect(writer);

  fs::path temporary = uniqueArchivePath(target);
  addWorkFolder(writer, workFolder);

  tf::Taskflow graph;
  graph.emplace([&] { writer.compressTo(temporary.string()); });
  tf::Executor executor(threadCount());
  tf::Future<void> run = executor.run(graph);
  meter.waitFor(run);
  // A packing failure is rethrown here; the archive library has removed its unfinished file.
  run.get();

  if (!replaceTarget(temporary, target)) return false;
  NIMB_LOG_INFO("End Compressing");
  return true;
}

}  // namespace

bool compressFolderTo(CRhinoDoc* doc, const fs::path& libraryPath, const fs::path& workFolder,
                      std::unique_ptr<ProgressCallback>& progress, const fs::path& target) {
  requireUiThread(UiOperation::exportPack);
  bool packed = false;
  runGuardedWith([&] { packed = packFolder(doc, libraryPath, workFolder, progress, target); },
                 [](const char* reason) {
                   if (reason != nullptr) {
                     NIMB_LOG_WARN("{}", reason);
                   } else {
                     NIMB_LOG_WARN("Unexpected exception!");
                   }
                 });
  return packed;
}
