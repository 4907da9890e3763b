// The quad split of the render builder, shared by both deliverables: triangles pass as they are,
// a quad splits along its shorter diagonal (equal lengths keep the diagonal from the first to the
// third vertex). The deliverables differ only in how a diagonal is measured. Header-only so that
// the measure inlines into the loop.
#pragma once

#include <cstddef>

#include "opennurbs.h"

namespace nimbquads {

// A quad whose four vertices the mesh has; others are left out rather than read past the array.
// (A negative index compares as a huge unsigned one.)
inline bool quadInRange(const int* vi, int vertexCount) {
  const auto n = static_cast<unsigned>(vertexCount);
  return (static_cast<unsigned>(vi[0]) < n) & (static_cast<unsigned>(vi[1]) < n) & (static_cast<unsigned>(vi[2]) < n) &
         (static_cast<unsigned>(vi[3]) < n);
}

// Writes the indices of the faces' triangles to `out`, which has room for 6 per face (two
// triangles of a quad), and answers how many it wrote. One pass: the array is not counted first.
template <class DiagonalMeasure>
inline std::size_t writeTriangles(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh,
                                  DiagonalMeasure measure, int* out) {
  const int n = mesh.VertexCount();
  int* const start = out;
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
  return static_cast<std::size_t>(out - start);
}

}  // namespace nimbquads
