// The export of a generated model of 10,000 mesh objects on ten layers (one unit each), at 1 and
// 8 workers, split into unit writing and packing; and the packing step alone against 7-Zip's own
// ZIP writer ("7z a -tzip -mmt") on the same work folder.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "benchModel.h"
#include "nimbArchiveCompressor.h"
#include "nimbPluginRecorder.h"
#include "nimbRhinoExporterTf.h"
#include "progressCallback.h"
#include "rhinoHost.h"
#include "stdpaths.h"
#include "textConvert.h"

namespace fs = std::filesystem;

namespace {

const fs::path kScratch = fs::temp_directory_path() / "nimb-export-bench";

struct Model {
  CRhinoDoc* doc = nullptr;
  ExportOptions options;
};

Model& model() {
  static Model m = [] {
    Model made;
    made.doc = rhinohost::openEmptyDocument();
    const std::vector<int> layers = benchmodel::addLayers(*made.doc, 10, true);
    auto mesh = benchmodel::gridMesh(10, 10, 0, 0, true);
    for (int i = 0; i < 10000; ++i) {
      made.options.objects.insert(benchmodel::addMeshObject(*made.doc, mesh, layers[i % layers.size()]));
    }
    made.options.mode = ExportMode::ByDoc;
    made.options.merged = false;
    made.options.depth = 2;
    return made;
  }();
  return m;
}

void setUp() {
  static bool done = [] {
    spdlog::set_level(spdlog::level::warn);
    nimbrecorder::reset();
    // The program's folder is the plug-in folder: "7z.dll" is copied beside it.
    setPlugInFolderPath(utf8ToWide(fs::read_symlink("/proc/self/exe").parent_path().string()));
    fs::create_directories(kScratch);
    return true;
  }();
  (void)done;
}

// The whole export (units, thumbnail, index, packing) with the given number of unit workers.
void wholeExport(benchmark::State& state) {
  setUp();
  Model& m = model();
  m.options.filePath = (kScratch / "model.ruzev").wstring();
  double units = 0, pack = 0;
  for (auto _ : state) {
    NimbRhinoExporterTf exporter(m.doc);
    exporter.workers = static_cast<std::size_t>(state.range(0));
    ExportOutcome outcome = exporter.exportToRuzev(m.options);
    if (!outcome.succeeded()) state.SkipWithError(outcome.cause.c_str());
    units += outcome.unitSeconds;
    pack += outcome.packSeconds;
  }
  state.counters["units_s"] = benchmark::Counter(units, benchmark::Counter::kAvgIterations);
  state.counters["packing_s"] = benchmark::Counter(pack, benchmark::Counter::kAvgIterations);
  benchmodel::reportModel(state, *m.doc);
}
BENCHMARK(wholeExport)->Arg(1)->Arg(8)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The work folder of the 10,000-unit export, as the archive holds it.
fs::path workFolder() {
  static fs::path folder = [] {
    setUp();
    Model& m = model();
    const fs::path archive = kScratch / "work.ruzev";
    m.options.filePath = archive.wstring();
    NimbRhinoExporterTf exporter(m.doc);
    exporter.exportToRuzev(m.options);
    const fs::path out = kScratch / "work";
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string unzip = fmt::format("unzip -qq -o '{}' -d '{}'", archive.string(), out.string());
    if (std::system(unzip.c_str()) != 0) return fs::path();
    return out;
  }();
  return folder;
}

std::uintmax_t bytesOf(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

// Packing alone: this plug-in's packing step.
void packing(benchmark::State& state) {
  const fs::path work = workFolder();
  if (work.empty()) return state.SkipWithError("no work folder");
  const fs::path target = kScratch / "packed.ruzev";
  std::unique_ptr<ProgressCallback> progress;
  for (auto _ : state) {
    fs::remove(target);
    if (!compressFolderTo(model().doc, NIMB_SEVENZIP_MODULE, work, progress, target)) state.SkipWithError("failed");
  }
  state.counters["archive_bytes"] = static_cast<double>(bytesOf(target));
}
BENCHMARK(packing)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// Packing alone with 7-Zip's ZIP writer, all threads, its normal level (Deflate, as ours).
void sevenZipPacking(benchmark::State& state) {
  const fs::path work = workFolder();
  if (work.empty()) return state.SkipWithError("no work folder");
  const fs::path target = kScratch / "7z.zip";
  for (auto _ : state) {
    fs::remove(target);
    const std::string command =
        fmt::format("cd '{}' && 7z a -tzip -mmt -mx=5 '{}' . > /dev/null", work.string(), target.string());
    if (std::system(command.c_str()) != 0) state.SkipWithError("7z failed (is p7zip-full installed?)");
  }
  state.counters["archive_bytes"] = static_cast<double>(bytesOf(target));
}
BENCHMARK(sevenZipPacking)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
