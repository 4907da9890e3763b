// Costs of the push: the task graph's scheduling overhead per task, and the full push and a
// one-object edit of a generated model through the live-sync engine (`exportAll`, its walk of the
// document on the user-interface thread, `exportModifications`) at 1, 2, 4 and 8 workers. The
// renderer library runs in its counting mode, so the figures are the plug-in's own work; each push
// is set against one memcpy of the bytes it handed over, timed in the same iteration, and the
// counters give the ratios: the median of the runs, with the smallest and largest as name_min and
// name_max.
//
// The model: 10,000 objects on 100 layers (9,000 meshes of 100 triangles and 1,000 block
// references: 50 definitions of one 2,000-triangle mesh, each placed 20 times), so 1,000,000
// triangles are handed over in a full push; the "triangles" counter gives the 2,900,000 the model
// shows.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include "NimbPlugin.h"
#include "benchModel.h"
#include "changeSet.h"
#include "liveSyncSession.h"
#include "nimbPluginRecorder.h"
#include "nimbTaskflow.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"

namespace {

using benchmodel::median;
using benchmodel::reportRatio;

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Runs of each push figure: the machine is shared, so one run says little.
constexpr int kRuns = 11;

// Runs a graph of 1,000 independent empty-bodied tasks: what one task costs the executor (the
// time per iteration in microseconds is the cost per task in nanoseconds).
void taskGraphOverhead(benchmark::State& state) {
  tf::Executor executor(static_cast<std::size_t>(state.range(0)));
  tf::Taskflow graph;
  for (int i = 0; i < 1000; ++i) graph.emplace([] {});
  for (auto _ : state) executor.run(graph).get();
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(taskGraphOverhead)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

// The generated model, made once per process.
struct Model {
  CRhinoDoc* doc = nullptr;
  std::vector<ON_UUID> plain;

  Model() {
    doc = rhinohost::openEmptyDocument();
    const std::vector<int> layers = benchmodel::addLayers(*doc, 100, false);
    // Grids lifted apart and warped, so that no two of them are the same mesh.
    std::vector<std::shared_ptr<const ON_Mesh>> small;
    for (int i = 0; i < 16; ++i) small.push_back(benchmodel::gridMesh(5, 10, i, 0.01, false));
    for (int i = 0; i < 9000; ++i) {
      const int layer = layers[static_cast<std::size_t>(i) % layers.size()];
      plain.push_back(benchmodel::addMeshObject(*doc, small[static_cast<std::size_t>(i) % small.size()], layer)->Id());
    }
    for (int d = 0; d < 50; ++d) {
      auto member = std::make_unique<CRhinoMeshObject>();
      member->SetCachedMeshes(ON::mesh_type::render_mesh, {benchmodel::gridMesh(25, 40, d, 0.01, false)});
      member->SetInstanceDefinitionGeometry(true);
      const ON_UUID memberId = doc->AddObject(std::move(member))->Id();
      auto definition = std::make_unique<CRhinoInstanceDefinition>(doc);
      definition->SetId(ON_CreateId());
      definition->AddObjectId(memberId);
      const int index = doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(definition));
      for (int r = 0; r < 20; ++r) {
        auto reference = std::make_unique<CRhinoInstanceObject>();
        reference->SetInstanceDefinitionId(doc->InstanceDefinitionTable()[index]->Id());
        reference->SetInstanceXform(ON_Xform::TranslationTransformation(50.0 * r, 50.0 * d, 0));
        reference->AttributesForEditing().m_layer_index = layers[static_cast<std::size_t>(d + r) % layers.size()];
        doc->AddObject(std::move(reference));
      }
    }
  }
};

Model& model() {
  static Model* m = new Model();  // kept to the end of the process: the document outlives every run
  return *m;
}

// One memcpy of `bytes` between two buffers already touched: the yardstick of a push.
double memcpySeconds(std::uint64_t bytes) {
  static std::vector<unsigned char> from, to;
  if (from.size() < bytes) {
    from.assign(bytes, 1);
    to.assign(bytes, 0);
  }
  const auto start = Clock::now();
  std::memcpy(to.data(), from.data(), bytes);
  benchmark::DoNotOptimize(to.data());
  benchmark::ClobberMemory();
  return secondsSince(start);
}

// Resident memory in bytes: now (VmRSS) or the peak since the last resetPeakMemory (VmHWM).
std::uint64_t residentBytes(const char* key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key, 0) == 0) return std::stoull(line.substr(std::strlen(key))) * 1024;
  }
  return 0;
}
void resetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Push {
  double seconds = 0;
  nimbrecorder::Counts counts;
  std::uint64_t peakExtraBytes = 0;  // resident memory the push added at its peak
};

// A full push of the model by a fresh engine (a new renderer session), counted.
Push fullPush(LiveSyncSession& engine) {
  nimbrecorder::setCountingMode(true);
  resetPeakMemory();
  const std::uint64_t before = residentBytes("VmRSS:");
  const auto start = Clock::now();
  engine.exportAll();
  Push push{secondsSince(start), nimbrecorder::counts()};
  const std::uint64_t peak = residentBytes("VmHWM:");
  push.peakExtraBytes = peak > before ? peak - before : 0;
  return push;
}

// The full push at N workers, against one memcpy of the bytes it handed over.
void fullPushVsMemcpy(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the push's timing lines would swamp the report
  Model& m = model();
  std::vector<double> ratios, bytes, calls, peaks;
  for (auto _ : state) {
    NimbSession session = CreateSession();
    auto engine = std::make_unique<LiveSyncSession>(nullptr, session, m.doc, nullptr, static_cast<std::size_t>(state.range(0)));
    const Push push = fullPush(*engine);
    state.SetIterationTime(push.seconds);
    ratios.push_back(push.seconds / memcpySeconds(push.counts.bytes));
    bytes.push_back(static_cast<double>(push.counts.bytes));
    calls.push_back(static_cast<double>(push.counts.calls));
    peaks.push_back(static_cast<double>(push.peakExtraBytes));
    engine.reset();
    nimbrecorder::setCountingMode(false);
    DestroySession(session);
  }
  reportRatio(state, "memcpy_ratio", ratios);
  state.counters["MB_handed_over"] = median(bytes) / 1e6;
  state.counters["calls"] = median(calls);
  state.counters["peak_extra_MB"] = median(peaks) / 1e6;
  state.counters["process_peak_MB"] = static_cast<double>(residentBytes("VmHWM:")) / 1e6;
  benchmodel::reportModel(state, *m.doc);
}
BENCHMARK(fullPushVsMemcpy)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The full push at 1 worker against 8, in turn, each first every other time (speedup: 1-worker
// time / 8-worker time).
void fullPushSpeedup(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Model& m = model();
  std::vector<double> speedups;
  auto timed = [&](std::size_t workers) {
    NimbSession session = CreateSession();
    auto engine = std::make_unique<LiveSyncSession>(nullptr, session, m.doc, nullptr, workers);
    const double seconds = fullPush(*engine).seconds;
    engine.reset();
    nimbrecorder::setCountingMode(false);
    DestroySession(session);
    return seconds;
  };
  bool oneFirst = true;
  for (auto _ : state) {
    double one = 0, eight = 0;
    if (oneFirst) {
      one = timed(1);
      eight = timed(8);
    } else {
      eight = timed(8);
      one = timed(1);
    }
    oneFirst = !oneFirst;
    state.SetIterationTime(eight);
    speedups.push_back(one / eight);
  }
  reportRatio(state, "speedup_1_to_8", speedups);
}
BENCHMARK(fullPushSpeedup)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// The full push's walk of the document on the user-interface thread (every object tested and filed
// into a fresh engine's buckets and blocks), against the whole full push at 8 workers that it is
// part of (walk_share: walk time / full-push time).
void fullPushWalk(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Model& m = model();
  std::vector<double> shares;
  for (auto _ : state) {
    NimbSession session = CreateSession();
    auto engine = std::make_unique<LiveSyncSession>(nullptr, session, m.doc, nullptr, 8);
    const double full = fullPush(*engine).seconds;
    engine.reset();
    nimbrecorder::setCountingMode(false);
    DestroySession(session);
    session = CreateSession();
    engine = std::make_unique<LiveSyncSession>(nullptr, session, m.doc, nullptr, 8);
    const auto start = Clock::now();
    registerDocumentObjects(*m.doc, engine->batch(), engine->blocks());
    const double walk = secondsSince(start);
    state.SetIterationTime(walk);
    shares.push_back(walk / full);
    engine.reset();
    DestroySession(session);
  }
  reportRatio(state, "walk_share", shares);
}
BENCHMARK(fullPushWalk)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

// One plain object changed and pushed after a full push, against that full push (edit_ratio:
// edit time / full-push time).
void oneObjectEdit(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Model& m = model();
  std::vector<double> ratios;
  std::size_t next = 0;
  for (auto _ : state) {
    NimbSession session = CreateSession();
    auto engine = std::make_unique<LiveSyncSession>(nullptr, session, m.doc, nullptr, static_cast<std::size_t>(state.range(0)));
    const Push full = fullPush(*engine);
    engine->setTracking(true);
    const CRhinoObject* object = CRhinoObject::FromId(m.doc->RuntimeSerialNumber(), m.plain[next++ % m.plain.size()]);
    engine->changes()->markObjectChanged(*object);
    const auto start = Clock::now();
    engine->exportModifications();
    const double edit = secondsSince(start);
    state.SetIterationTime(edit);
    ratios.push_back(edit / full.seconds);
    engine.reset();
    nimbrecorder::setCountingMode(false);
    DestroySession(session);
  }
  reportRatio(state, "edit_ratio", ratios);
}
BENCHMARK(oneObjectEdit)->Arg(8)->Iterations(kRuns)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
