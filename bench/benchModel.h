// The generated documents of the benchmarks: grid meshes, layers, mesh objects on them, and the
// object and triangle counts a benchmark prints so that two runs can be told to work on the same
// model. User-interface thread only (they edit the document).
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "rhinoSdk.h"

namespace benchmodel {

// A grid mesh of nx by ny quads in the plane z = lift + warp * x * y (a warp makes otherwise equal
// grids differ), with upward normals and, when `textured`, texture coordinates spanning 0 to 1.
std::shared_ptr<const ON_Mesh> gridMesh(int nx, int ny, double lift, double warp, bool textured);

// Adds `count` layers with fresh ids, named "Layer 0", "Layer 1", ... when `named`, and answers
// their indices.
std::vector<int> addLayers(CRhinoDoc& doc, int count, bool named);

// Adds a mesh object showing `mesh` as its render mesh on the layer.
CRhinoObject* addMeshObject(CRhinoDoc& doc, std::shared_ptr<const ON_Mesh> mesh, int layer);

// The top-level objects of the document and the render-mesh triangles they show (a quad counts
// two; a block reference counts its definition's meshes).
struct ModelCounts {
  int objects = 0;
  long long triangles = 0;
};
ModelCounts countModel(const CRhinoDoc& doc);

// Sets the counters "objects" and "triangles" of the model.
void reportModel(benchmark::State& state, const CRhinoDoc& doc);

// The middle value of the runs (0 without runs).
double median(std::vector<double> values);

// A figure over the runs: its median as `name`, and the smallest and largest as name_min and
// name_max.
void reportRatio(benchmark::State& state, const std::string& name, const std::vector<double>& values);

}  // namespace benchmodel
