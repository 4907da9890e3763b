// Rhino 8: texture mappings applied through the mesh, the mapping kinds counted and the quad
// split by squared distance.

#include "nimbRhRenderBuilder.h"

std::optional<Nimb::Stats::TextureMapping> rendererMappingType(ON_TextureMapping::TYPE type) {
  const int t = static_cast<int>(type);
  if (t < 1 || t > 9) return std::nullopt;
  return static_cast<Nimb::Stats::TextureMapping>(t + 6);
}

std::vector<int> toTriangleIndices(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh) {
  std::vector<int> indices;
  indices.reserve(static_cast<std::size_t>(faces.Count()) * 4);
  const int n = mesh.VertexCount();
  for (const ON_MeshFace& f : faces) {
    const int* vi = f.vi;
    if (f.IsTriangle()) {
      indices.insert(indices.end(), {vi[0], vi[1], vi[2]});
    } else if (f.IsQuad()) {
      // Faces naming vertices the mesh does not have are left out rather than read past the array.
      if (vi[0] < 0 || vi[1] < 0 || vi[2] < 0 || vi[3] < 0 || vi[0] >= n || vi[1] >= n || vi[2] >= n || vi[3] >= n) {
        continue;
      }
      const double a = mesh.m_V[vi[0]].DistanceToSquared(mesh.m_V[vi[2]]);
      const double b = mesh.m_V[vi[1]].DistanceToSquared(mesh.m_V[vi[3]]);
      if (a <= b) {
        indices.insert(indices.end(), {vi[0], vi[1], vi[2], vi[0], vi[2], vi[3]});
      } else {
        indices.insert(indices.end(), {vi[1], vi[2], vi[3], vi[1], vi[3], vi[0]});
      }
    }
  }
  return indices;
}

void applyTextureMapping(ON_Mesh& mesh, const ON_TextureMapping& mapping, const ON_MappingChannel& channel) {
  mesh.SetTextureCoordinatesEx(mapping, &channel.m_object_xform, false, true);
}
