/*
 * Builds the generated benchmark documents and reports on them. gridMesh makes a quad mesh that
 * addMeshObject attaches, shared, as the render mesh of new objects on layers from addLayers.
 * countModel walks the top-level objects, counting a block reference through its definition's
 * members. reportModel and reportRatio turn those counts and per-run figures into benchmark
 * counters.
 */
#include "benchModel.h"

#include <algorithm>
#include <string>

namespace benchmodel {

namespace {

// Each quad counts as two triangles and null mesh entries are skipped, so a 10 x 10 grid of quads
// gives 200.
long long renderTriangles(const CRhinoObject& object) {
  ON_SimpleArray<const ON_Mesh*> meshes;
  object.GetMeshes(ON::mesh_type::render_mesh, meshes);
  long long triangles = 0;
  for (int i = 0; i < meshes.Count(); ++i) {
    if (meshes[i] != nullptr) triangles += meshes[i]->TriangleCount() + 2LL * meshes[i]->QuadCount();
  }
  return triangles;
}

}  // namespace

std::shared_ptr<const ON_Mesh> gridMesh(int nx, int ny, double lift, double warp, bool textured) {
  auto mesh = std::make_shared<ON_Mesh>();
  int v = 0;
  // Vertices go row by row, so vertex (x, y) gets index y * (nx + 1) + x.
  for (int y = 0; y <= ny; ++y) {
    for (int x = 0; x <= nx; ++x) {
      mesh->SetVertex(v++, ON_3dPoint(x, y, lift + warp * x * y));
      mesh->m_N.Append(ON_3fVector(0, 0, 1));
      if (textured) mesh->m_T.Append(ON_2fPoint(static_cast<float>(x) / nx, static_cast<float>(y) / ny));
    }
  }
  int f = 0;
  for (int y = 0; y < ny; ++y) {
    for (int x = 0; x < nx; ++x) {
      const int a = y * (nx + 1) + x;
      // The corners go bottom-left, bottom-right, top-right, top-left: with nx = 10 the first quad
      // is 0, 1, 12, 11.
      mesh->SetQuad(f++, a, a + 1, a + nx + 2, a + nx + 1);
    }
  }
  return mesh;
}

std::vector<int> addLayers(CRhinoDoc& doc, int count, bool named) {
  std::vector<int> layers;
  for (int i = 0; i < count; ++i) {
    CRhinoLayer layer;
    layer.SetId(ON_CreateId());
    if (named) layer.SetName((L"Layer " + std::to_wstring(i)).c_str());
    layers.push_back(doc.LayerTable().AddLayer(layer));
  }
  return layers;
}

CRhinoObject* addMeshObject(CRhinoDoc& doc, std::shared_ptr<const ON_Mesh> mesh, int layer) {
  auto object = std::make_unique<CRhinoMeshObject>();
  object->AttributesForEditing().m_layer_index = layer;
  // The shared_ptr lets one mesh back many objects, as the 10,000 objects of the export benchmark
  // do.
  object->SetCachedMeshes(ON::mesh_type::render_mesh, {std::move(mesh)});
  return doc.AddObject(std::move(object));
}

ModelCounts countModel(const CRhinoDoc& doc) {
  ModelCounts counts;
  for (int i = 0; i < doc.ObjectCount(); ++i) {
    const CRhinoObject* object = doc.ObjectAt(i);
    // Definition members are skipped here so that only the references placing them count them.
    // Twenty placements of a 2,000-triangle mesh add 40,000.
    if (object == nullptr || object->IsInstanceDefinitionGeometry()) continue;
    ++counts.objects;
    if (const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(object)) {
      if (const CRhinoInstanceDefinition* definition = reference->InstanceDefinition()) {
        for (int k = 0; k < definition->ObjectCount(); ++k) {
          if (const CRhinoObject* member = definition->Object(k)) counts.triangles += renderTriangles(*member);
        }
      }
    } else {
      counts.triangles += renderTriangles(*object);
    }
  }
  return counts;
}

void reportModel(benchmark::State& state, const CRhinoDoc& doc) {
  const ModelCounts counts = countModel(doc);
  state.counters["objects"] = counts.objects;
  state.counters["triangles"] = static_cast<double>(counts.triangles);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // An even count takes the upper middle: {1, 2, 3, 4} gives 3, not 2.5.
  return values.empty() ? 0 : values[values.size() / 2];
}

void reportRatio(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
  // Without this return, min_element and max_element would answer end(), which cannot be read.
  if (values.empty()) return;
  state.counters[name] = median(values);
  state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
  state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
}

}  // namespace benchmodel
