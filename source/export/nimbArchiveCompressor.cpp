#include "nimbArchiveCompressor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "bit7z/bit7z.hpp"
#include "nimbLog.h"
#include "nimbTaskflow.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "progressCallback.h"
#include "rhinoSdk.h"
#include "stdpaths.h"
#include "textConvert.h"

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

bool compressFolderTo(CRhinoDoc* doc, const fs::path& libraryPath, const fs::path& workFolder,
                      std::unique_ptr<ProgressCallback>& progress, const fs::path& target) {
  bool moduleReady = false;  // "7z.dll" loaded and its ZIP handler made
  try {
    NIMB_LOG_INFO("Start Compressing");
    progress = makeRhinoProgressCallback(doc);
    ProgressCallback* meter = progress.get();
    // Ended on every way out, but only once it was started: a meter ended before its start would
    // draw from a range it never had.
    bool meterStarted = false;
    ScopeExitAction endMeter([&] {
      if (meterStarted) meter->end();
    });

    bit7z::Bit7zLibrary library(libraryPath.string());
    bit7z::BitArchiveWriter writer(library, bit7z::BitFormat::Zip);
    moduleReady = true;
    writer.setThreadsCount(threadCount());

    // Written by the packing side, read by the user-interface thread: the divisor is stored before
    // the scaled total is published.
    std::atomic<std::uint64_t> divisor = 1;
    std::atomic<std::uint64_t> scaledTotal = 0;
    writer.setTotalCallback([&](std::uint64_t total) {
      ArchiveScale scale = scaleArchiveTotal(total);
      divisor = scale.divisor;
      scaledTotal.exchange(scale.scaledTotal);
      NIMB_LOG_INFO("CompressionCount: {} {}", total, scale.scaledTotal);
    });
    writer.setProgressCallback([&](std::uint64_t done) {
      meter->setPosition(done / divisor.load());
      return !meter->isCancelled();
    });

    fs::path temporary = uniqueArchivePath(target);

    // Links in the work folder are not followed: only what the export wrote there is packed.
    for (const auto& entry : fs::directory_iterator(workFolder)) {
      fs::file_status status = entry.symlink_status();
      if (fs::is_regular_file(status)) {
        writer.addFile(entry.path().string(), {});
      } else if (fs::is_directory(status)) {
        writer.addDirectory(entry.path().string());
      }
    }

    tf::Taskflow graph;
    graph.emplace([&] { writer.compressTo(temporary.string()); });
    tf::Executor executor(threadCount());
    tf::Future<void> run = executor.run(graph);

    // The total arrives before any data is read; a run that ends first (a failure, or nothing to
    // pack) must not leave this thread waiting for it.
    using namespace std::chrono_literals;
    bool finished = false;
    while (scaledTotal.load() == 0) {
      if (run.wait_for(10ms) == std::future_status::ready) {
        finished = true;
        break;
      }
    }
    if (scaledTotal.load() != 0) {
      meter->start(0, scaledTotal.load(), txtBuildingArchive);
      meterStarted = true;
    }
    while (!finished) {
      finished = run.wait_for(67ms) == std::future_status::ready;
      if (!finished && meterStarted) meter->refresh();
    }
    // A packing failure is rethrown here; the archive library has removed its unfinished file.
    run.get();

    if (temporary != target) {
      std::error_code ec;
      fs::rename(temporary, target, ec);
      if (ec) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        NIMB_LOG_WARN("Failed to replace {}: {}", target.string(), ec.message());
        return false;
      }
    }
    NIMB_LOG_INFO("End Compressing");
    return true;
  } catch (const std::exception& error) {
    // A missing or broken "7z.dll" is the failure the user can mend (by reinstalling), so it is
    // the one told on the command line; the log holds the detail of every failure.
    if (!moduleReady && dynamic_cast<const bit7z::BitException*>(&error) != nullptr) {
      RhinoApp().Print(L"%s\n", txtArchiveModuleMissing);
    }
    NIMB_LOG_WARN("{}", error.what());
  } catch (...) {
    NIMB_LOG_WARN("Unexpected exception!");
  }
  return false;
}
