// Test helper: the triangles of a unit's mesh file ("1.nimbMesh"), read with the renderer library's
// own reader. Header-only.
#pragma once

#include <filesystem>

#include "nimbPluginRecorder.h"

namespace nimbtest {

// Duplicates count with their source's meshes; -1 when the file cannot be read.
inline int meshFileTriangles(const std::filesystem::path& file) {
  auto nodes = nimbrecorder::readMeshFile(file.string());
  if (!nodes) return -1;
  int triangles = 0;
  for (const auto& node : *nodes) {
    for (const auto& mesh : node.meshes) triangles += mesh.indexCount / 3;
  }
  return triangles;
}

}  // namespace nimbtest
