// Costs of the shared utilities that run per object or per step on task workers.
#include <benchmark/benchmark.h>

#include "progressCallback.h"
#include "rendererAxes.h"
#include "rhinoHost.h"
#include "xformDecompose.h"

namespace {

// Workers counting on one meter: one short lock per step, no drawing.
void progressStepContended(benchmark::State& state) {
  static CRhinoDoc* doc = rhinohost::openEmptyDocument();
  static std::unique_ptr<RhinoProgressCallbackMt> progress;
  if (state.thread_index() == 0) {
    progress = makeRhinoProgressCallback(doc);
    progress->start(0, 1ull << 40, L"bench");
  }
  for (auto _ : state) progress->step(1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(progressStepContended)->Threads(1)->Threads(8)->UseRealTime();

void rendererMatrix(benchmark::State& state) {
  const ON_Xform xform = ON_Xform::RotationTransformation(0.3, {1, 2, 3}, {4, 5, 6});
  for (auto _ : state) benchmark::DoNotOptimize(xformToRendererMatrix(xform, 100.0f));
}
BENCHMARK(rendererMatrix);

void rigidTest(benchmark::State& state) {
  const ON_Xform xform = ON_Xform::RotationTransformation(0.3, {1, 2, 3}, {4, 5, 6});
  for (auto _ : state) benchmark::DoNotOptimize(isRigidXform(xform));
}
BENCHMARK(rigidTest);

}  // namespace
