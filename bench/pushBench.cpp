// Costs of the push's task graph and flush: scheduling overhead per task, and a whole flush of a
// synthetic model (plain objects in buckets, one block placed many times) at 1, 2, 4 and 8
// workers. The renderer library is the recording stand-in, so the figures include its record.
#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <vector>

#include "NimbPlugin.h"
#include "blockInstanceManager.h"
#include "liveSyncFlush.h"
#include "nimbPluginRecorder.h"
#include "nimbRhExporterBatch.h"
#include "nimbTaskflow.h"
#include "progressCallback.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"

namespace {

// Runs a graph of independent empty-bodied tasks: what one task costs the executor.
void taskGraphOverhead(benchmark::State& state) {
  tf::Executor executor(static_cast<std::size_t>(state.range(0)));
  tf::Taskflow graph;
  for (int i = 0; i < 1000; ++i) graph.emplace([] {});
  for (auto _ : state) executor.run(graph).get();
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(taskGraphOverhead)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

// A grid mesh of n by n quads.
std::shared_ptr<const ON_Mesh> grid(int n) {
  auto mesh = std::make_shared<ON_Mesh>();
  int v = 0;
  for (int y = 0; y <= n; ++y) {
    for (int x = 0; x <= n; ++x) {
      mesh->SetVertex(v++, ON_3dPoint(x, y, 0));
      mesh->m_N.Append(ON_3fVector(0, 0, 1));
    }
  }
  int f = 0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const int a = y * (n + 1) + x;
      mesh->SetQuad(f++, a, a + 1, a + n + 2, a + n + 1);
    }
  }
  return mesh;
}

class NullProgress : public ProgressCallback {
 public:
  void start(std::uint64_t, std::uint64_t, const std::wstring&) override {}
  void end() override {}
  void setPosition(std::uint64_t) override {}
  void step(int) override {}
  bool isCancelled() override { return false; }
  void showPosition(int) override {}
  void refresh() override {}
};

// 1000 objects of 200 quads on ten layers, and one block placed 200 times by translation.
void fullFlush(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);  // the flush's timing lines would swamp the report
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::vector<int> layers;
  for (int i = 0; i < 10; ++i) {
    CRhinoLayer layer;
    layer.SetId(ON_CreateId());
    layers.push_back(doc->LayerTable().AddLayer(layer));
  }
  auto mesh = grid(14);
  std::vector<const CRhinoObject*> plain;
  for (int i = 0; i < 1000; ++i) {
    auto object = std::make_unique<CRhinoMeshObject>();
    object->AttributesForEditing().m_layer_index = layers[i % layers.size()];
    object->SetCachedMeshes(ON::mesh_type::render_mesh, {mesh});
    plain.push_back(doc->AddObject(std::move(object)));
  }
  auto member = std::make_unique<CRhinoMeshObject>();
  member->SetCachedMeshes(ON::mesh_type::render_mesh, {mesh});
  member->SetInstanceDefinitionGeometry(true);
  const ON_UUID memberId = doc->AddObject(std::move(member))->Id();
  auto definition = std::make_unique<CRhinoInstanceDefinition>(doc);
  definition->SetId(ON_CreateId());
  definition->AddObjectId(memberId);
  const int defIndex = doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(definition));
  std::vector<const CRhinoInstanceObject*> references;
  for (int i = 0; i < 200; ++i) {
    auto reference = std::make_unique<CRhinoInstanceObject>();
    reference->SetInstanceDefinitionId(doc->InstanceDefinitionTable()[defIndex]->Id());
    reference->SetInstanceXform(ON_Xform::TranslationTransformation(20.0 * i, 0, 0));
    references.push_back(static_cast<const CRhinoInstanceObject*>(doc->AddObject(std::move(reference))));
  }

  tf::Executor executor(static_cast<std::size_t>(state.range(0)));
  NullProgress progress;
  for (auto _ : state) {
    state.PauseTiming();
    nimbrecorder::reset();
    NimbSession session = CreateSession();
    auto builder = std::make_unique<RhinoRenderBuilder>(doc, session);
    DynamicBatchPolicy policy(session, doc, builder.get(), &progress);
    BlockInstanceManager blocks(builder.get(), &progress, doc, session);
    for (const CRhinoObject* o : plain) policy.add_object(o->Id(), policy.bucket_name(*o));
    for (const CRhinoInstanceObject* r : references) blocks.addInstance(*r);
    state.ResumeTiming();
    runFlush(executor, policy, blocks, progress, session);
    state.PauseTiming();
    builder.reset();
    DestroySession(session);
    state.ResumeTiming();
  }
  rhinohost::closeDocument(doc);
}
BENCHMARK(fullFlush)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
