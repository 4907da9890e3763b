// The export of a generated model of 10,000 mesh objects on ten layers (one unit each), with the
// renderer library as the host runs it (no call recorder: the export keeps only what its sessions
// save).
//
// - exportWorkers: the whole export (units, thumbnail, index, packing) at 1 and at 8 workers, in
//   turn, iteration by iteration (each first every other time). speedup_1_to_8 is the median of
//   the pairs' ratios (with _min and _max, as for every ratio here); units_s, packing_s and
//   rest_s (thumbnail, index, removing the work folder: on a disk other programs keep busy, the
//   removal of 10,000 unit folders alone can take tens of seconds) split the 8-worker export;
//   kept_MB is the resident memory the process still holds after an export, once its exporter is
//   gone, above what it held before it (median; freed heap handed back to the system first, so
//   what remains is what something keeps).
// - exportReferences: the whole export of 10,000 block references on ten layers, one merged session
//   per layer (the first reference of a block in a session is written whole, the others as
//   duplicates of it), against the same model whose references are also sheared, so that none is
//   rigid to another and each is written whole; in turn, each first every other time.
//   whole_ratio is the duplicates' export over the sheared one's (median, _min, _max), units_s and
//   whole_s the duplicates' unit writing and whole export (median, _min, _max).
// - packingVsSevenZip: the packing step alone against `7z a -tzip -mmt=8 -mx=6` (Deflate, the
//   engine's level, as many threads) on the same work folder, in turn (each first every other
//   time): time_ratio (ours / 7z: below 1 is faster) and size_ratio (ours / 7z), medians of the
//   pairs.
//
// Everything is written under a temporary folder that is removed when the program ends.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "benchModel.h"
#include "nimbArchiveCompressor.h"
#include "nimbRhinoExporterTf.h"
#include "progressCallback.h"
#include "rhinoHost.h"
#include "stdpaths.h"
#include "textConvert.h"

namespace fs = std::filesystem;

namespace {

using benchmodel::median;
using benchmodel::reportRatio;

using Clock = std::chrono::steady_clock;

constexpr int kRuns = 5;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The temporary folder, made on first use and removed when the program ends.
struct Scratch {
  fs::path folder;
  Scratch() {
    char pattern[] = "/tmp/nimb-exportbench-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const fs::path& scratch() {
  static Scratch made;
  return made.folder;
}

struct Model {
  CRhinoDoc* doc = nullptr;
  ExportOptions options;
};

Model& model() {
  static Model m = [] {
    spdlog::set_level(spdlog::level::err);  // an export without a view warns of its missing thumbnail
    // The program's folder is the plug-in folder: "7z.dll" is copied beside it.
    setPlugInFolderPath(utf8ToWide(fs::read_symlink("/proc/self/exe").parent_path().string()));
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

// Resident memory in bytes, after handing freed heap back to the system.
std::uint64_t residentBytes() {
  ::malloc_trim(0);
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

std::uint64_t bytesOf(const fs::path& file) {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

struct Exported {
  double seconds = 0;
  ExportOutcome outcome;
  double keptBytes = 0;
};

Exported exportWith(std::size_t workers, const fs::path& target) {
  Model& m = model();
  m.options.filePath = target.wstring();
  const std::uint64_t before = residentBytes();
  Exported result;
  const auto start = Clock::now();
  {
    NimbRhinoExporterTf exporter(m.doc);
    exporter.workers = workers;
    result.outcome = exporter.exportToRuzev(m.options);
  }
  result.seconds = secondsSince(start);
  result.keptBytes = static_cast<double>(residentBytes()) - static_cast<double>(before);
  return result;
}

void exportWorkers(benchmark::State& state) {
  Model& m = model();
  std::vector<double> speedups, units, packing, rest, kept;
  bool oneFirst = true;
  for (auto _ : state) {
    // Each side goes first every other time, so neither always finds the other's files cached.
    Exported one, eight;
    if (oneFirst) {
      one = exportWith(1, scratch() / "one.ruzev");
      eight = exportWith(8, scratch() / "eight.ruzev");
    } else {
      eight = exportWith(8, scratch() / "eight.ruzev");
      one = exportWith(1, scratch() / "one.ruzev");
    }
    oneFirst = !oneFirst;
    if (!one.outcome.succeeded() || !eight.outcome.succeeded()) {
      state.SkipWithError("an export failed");
      return;
    }
    state.SetIterationTime(eight.seconds);
    speedups.push_back(one.seconds / eight.seconds);
    units.push_back(eight.outcome.unitSeconds);
    packing.push_back(eight.outcome.packSeconds);
    rest.push_back(eight.seconds - eight.outcome.unitSeconds - eight.outcome.packSeconds);
    kept.push_back(one.keptBytes);
    kept.push_back(eight.keptBytes);
  }
  reportRatio(state, "speedup_1_to_8", speedups);
  state.counters["units_s"] = median(units);
  state.counters["packing_s"] = median(packing);
  state.counters["rest_s"] = median(rest);
  state.counters["kept_MB"] = median(kept) / 1e6;
  benchmodel::reportModel(state, *m.doc);
}
BENCHMARK(exportWorkers)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// Ten blocks of a 10 x 10 grid (200 triangles each, lifted apart), each placed 1,000 times over ten
// layers, moved and turned by quarter turns; sheared as well when asked, so that no placement is
// rigid to another. Exported whole, one merged session per layer.
Model makeReferenceModel(bool sheared) {
  Model made;
  made.doc = rhinohost::openEmptyDocument();
  const std::vector<int> layers = benchmodel::addLayers(*made.doc, 10, true);
  std::vector<ON_UUID> blocks;
  for (int b = 0; b < 10; ++b) {
    auto part = std::make_unique<CRhinoMeshObject>();
    part->SetCachedMeshes(ON::mesh_type::render_mesh, {benchmodel::gridMesh(10, 10, b, 0, true)});
    part->SetInstanceDefinitionGeometry(true);
    const ON_UUID partId = made.doc->AddObject(std::move(part))->Id();
    auto definition = std::make_unique<CRhinoInstanceDefinition>(made.doc);
    definition->SetId(ON_CreateId());
    definition->AddObjectId(partId);
    const int index = made.doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(definition));
    blocks.push_back(made.doc->InstanceDefinitionTable()[index]->Id());
  }
  for (int i = 0; i < 10000; ++i) {
    ON_Xform xform = ON_Xform::TranslationTransformation(12.0 * (i % 100), 12.0 * (i / 100), 0) *
                     ON_Xform::RotationTransformation(ON_PI / 2 * (i % 4), ON_3dVector(0, 0, 1), ON_3dPoint(0, 0, 0));
    if (sheared) {
      ON_Xform shear = ON_Xform::IdentityTransformation;
      shear.m_xform[0][1] = 0.001 * (1 + i);
      xform = xform * shear;
    }
    auto reference = std::make_unique<CRhinoInstanceObject>();
    reference->SetInstanceDefinitionId(blocks[static_cast<std::size_t>(i) % blocks.size()]);
    reference->SetInstanceXform(xform);
    reference->AttributesForEditing().m_layer_index = layers[static_cast<std::size_t>(i / 10) % layers.size()];
    made.options.objects.insert(made.doc->AddObject(std::move(reference)));
  }
  made.options.mode = ExportMode::ByDoc;
  made.options.merged = true;
  made.options.depth = 1;
  return made;
}

Exported exportModel(Model& m, const fs::path& target) {
  m.options.filePath = target.wstring();
  Exported result;
  const auto start = Clock::now();
  {
    NimbRhinoExporterTf exporter(m.doc);
    result.outcome = exporter.exportToRuzev(m.options);
  }
  result.seconds = secondsSince(start);
  return result;
}

void exportReferences(benchmark::State& state) {
  model();  // the logging and plug-in folder set-up
  static Model rigid = makeReferenceModel(false);
  static Model sheared = makeReferenceModel(true);
  std::vector<double> ratios, units, whole;
  bool rigidFirst = true;
  for (auto _ : state) {
    Exported duplicates, written;
    if (rigidFirst) {
      duplicates = exportModel(rigid, scratch() / "duplicates.ruzev");
      written = exportModel(sheared, scratch() / "written.ruzev");
    } else {
      written = exportModel(sheared, scratch() / "written.ruzev");
      duplicates = exportModel(rigid, scratch() / "duplicates.ruzev");
    }
    rigidFirst = !rigidFirst;
    if (!duplicates.outcome.succeeded() || !written.outcome.succeeded()) {
      state.SkipWithError("an export failed");
      return;
    }
    state.SetIterationTime(duplicates.seconds);
    ratios.push_back(duplicates.seconds / written.seconds);
    units.push_back(duplicates.outcome.unitSeconds);
    whole.push_back(duplicates.seconds);
  }
  reportRatio(state, "whole_ratio", ratios);
  reportRatio(state, "units_s", units);
  reportRatio(state, "whole_s", whole);
  state.counters["archive_MB"] = static_cast<double>(bytesOf(scratch() / "duplicates.ruzev")) / 1e6;
  state.counters["sheared_archive_MB"] = static_cast<double>(bytesOf(scratch() / "written.ruzev")) / 1e6;
  benchmodel::reportModel(state, *rigid.doc);
}
BENCHMARK(exportReferences)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// The work folder of the 10,000-unit export, as the archive holds it.
fs::path workFolder() {
  static fs::path folder = [] {
    const fs::path archive = scratch() / "work.ruzev";
    if (!exportWith(0, archive).outcome.succeeded()) return fs::path();
    const fs::path out = scratch() / "work";
    fs::create_directories(out);
    const std::string unzip = "unzip -qq -o '" + archive.string() + "' -d '" + out.string() + "'";
    if (std::system(unzip.c_str()) != 0) return fs::path();
    return out;
  }();
  return folder;
}

void packingVsSevenZip(benchmark::State& state) {
  const fs::path work = workFolder();
  if (work.empty()) return state.SkipWithError("no work folder");
  if (!fs::exists("/usr/bin/7z")) return state.SkipWithError("7z is not installed");
  const fs::path ours = scratch() / "packed.ruzev";
  const fs::path theirs = scratch() / "7z.zip";
  std::unique_ptr<ProgressCallback> progress;
  std::vector<double> ratios, sizes;
  const std::string command =
      "cd '" + work.string() + "' && /usr/bin/7z a -tzip -mmt=8 -mx=6 -bd '" + theirs.string() + "' . > /dev/null";
  auto sevenZip = [&] {
    fs::remove(theirs);
    const auto start = Clock::now();
    return std::system(command.c_str()) == 0 ? secondsSince(start) : -1.0;
  };
  auto packing = [&] {
    fs::remove(ours);
    const auto start = Clock::now();
    return compressFolderTo(model().doc, NIMB_SEVENZIP_MODULE, work, progress, ours) ? secondsSince(start) : -1.0;
  };
  bool sevenZipFirst = true;
  for (auto _ : state) {
    // Each side goes first every other time, so neither always finds the other's files cached.
    double other = 0, packed = 0;
    if (sevenZipFirst) {
      other = sevenZip();
      packed = packing();
    } else {
      packed = packing();
      other = sevenZip();
    }
    sevenZipFirst = !sevenZipFirst;
    if (other < 0) return state.SkipWithError("7z failed");
    if (packed < 0) return state.SkipWithError("packing failed");
    state.SetIterationTime(packed);
    ratios.push_back(packed / other);
    sizes.push_back(static_cast<double>(bytesOf(ours)) / static_cast<double>(bytesOf(theirs)));
  }
  reportRatio(state, "time_ratio", ratios);
  state.counters["size_ratio"] = median(sizes);
  state.counters["archive_MB"] = static_cast<double>(bytesOf(ours)) / 1e6;
}
BENCHMARK(packingVsSevenZip)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
