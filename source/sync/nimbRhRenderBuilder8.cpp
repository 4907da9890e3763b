// Rhino 8: texture mappings applied through the mesh, the mapping kinds counted and the quad
// split by squared distance.

#include "nimbRhRenderBuilder.h"

std::optional<Nimb::Stats::TextureMapping> rendererMappingType(ON_TextureMapping::TYPE type) {
  const int t = static_cast<int>(type);
  if (t < 1 || t > 9) return std::nullopt;
  return static_cast<Nimb::Stats::TextureMapping>(t + 6);
}

namespace {

// A quad whose four vertices the mesh has; others are left out rather than read past the array.
inline bool quadInRange(const int* vi, int vertexCount) {
  return vi[0] >= 0 && vi[1] >= 0 && vi[2] >= 0 && vi[3] >= 0 && vi[0] < vertexCount && vi[1] < vertexCount &&
         vi[2] < vertexCount && vi[3] < vertexCount;
}

// The squared distance of two single-precision points, in double as the SDK's own distance is,
// so that a quad splits along the same diagonal; written here so the hot loop inlines it.
inline double distanceSquared(const ON_3fPoint& a, const ON_3fPoint& b) {
  const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
  const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
  const double dz = static_cast<double>(a.z) - static_cast<double>(b.z);
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

std::vector<int> toTriangleIndices(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh) {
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
      if (distanceSquared(v[vi[0]], v[vi[2]]) <= distanceSquared(v[vi[1]], v[vi[3]])) {
        out[0] = vi[0], out[1] = vi[1], out[2] = vi[2], out[3] = vi[0], out[4] = vi[2], out[5] = vi[3];
      } else {
        out[0] = vi[1], out[1] = vi[2], out[2] = vi[3], out[3] = vi[1], out[4] = vi[3], out[5] = vi[0];
      }
      out += 6;
    }
  }
  return indices;
}

void applyTextureMapping(ON_Mesh& mesh, const ON_TextureMapping& mapping, const ON_MappingChannel& channel) {
  mesh.SetTextureCoordinatesEx(mapping, &channel.m_object_xform, false, true);
}
