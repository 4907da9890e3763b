// The quad split of the render builder, shared by both deliverables: triangles pass as they are,
// a quad splits along its shorter diagonal (equal lengths keep the diagonal from the first to the
// third vertex). The deliverables differ only in how a diagonal is measured. Header-only so that
// the measure inlines into the loop.
#pragma once

#include <vector>

#include "opennurbs.h"

namespace nimbquads {

// A quad whose four vertices the mesh has; others are left out rather than read past the array.
inline bool quadInRange(const int* vi, int vertexCount) {
  return vi[0] >= 0 && vi[1] >= 0 && vi[2] >= 0 && vi[3] >= 0 && vi[0] < vertexCount && vi[1] < vertexCount &&
         vi[2] < vertexCount && vi[3] < vertexCount;
}

template <class DiagonalMeasure>
inline std::vector<int> splitIntoTriangles(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh,
                                           DiagonalMeasure measure) {
  const int n = mesh.VertexCount();
  // One counting pass sizes the array exactly: 3 indices per triangle, 6 per quad.
  std::size_t size = 0;
  for (const ON_MeshFace& f : faces) {
    if (f.IsTriangle()) {
      size += 3;
    } else if (quadInRange(f.vi, n)) {
      size += 6;
    }
  }
  std::vector<int> indices(size);
  int* out = indices.data();
  const ON_3fPoint* v = mesh.m_V.Array();
  for (const ON_MeshFace& f : faces) {
    const int* vi = f.vi;
    if (f.IsTriangle()) {
      out[0] = vi[0];
      out[1] = vi[1];
      out[2] = vi[2];
      out += 3;
    } else if (quadInRange(vi, n)) {
      if (measure(v[vi[0]], v[vi[2]]) <= measure(v[vi[1]], v[vi[3]])) {
        out[0] = vi[0], out[1] = vi[1], out[2] = vi[2], out[3] = vi[0], out[4] = vi[2], out[5] = vi[3];
      } else {
        out[0] = vi[1], out[1] = vi[2], out[2] = vi[3], out[3] = vi[1], out[4] = vi[3], out[5] = vi[0];
      }
      out += 6;
    }
  }
  return indices;
}

}  // namespace nimbquads
