// Rhino 8: texture mappings applied through the mesh, the mapping kinds counted and the quad
// split by squared distance.

#include "nimbRhRenderBuilder.h"
#include "triangleIndices.h"

std::optional<Nimb::Stats::TextureMapping> rendererMappingType(ON_TextureMapping::TYPE type) {
  const int t = static_cast<int>(type);
  if (t < 1 || t > 9) return std::nullopt;
  return static_cast<Nimb::Stats::TextureMapping>(t + 6);
}

namespace {

// The squared distance of two single-precision points, in double as the SDK's own distance is,
// so that a quad splits along the same diagonal; written here so the hot loop inlines it. A type
// rather than a function: the split is instantiated for the type and calls it directly, where a
// function would be passed, and called, through a pointer.
struct DistanceSquared {
  double operator()(const ON_3fPoint& a, const ON_3fPoint& b) const {
    const double dx = static_cast<double>(a.x) - static_cast<double>(b.x);
    const double dy = static_cast<double>(a.y) - static_cast<double>(b.y);
    const double dz = static_cast<double>(a.z) - static_cast<double>(b.z);
    return dx * dx + dy * dy + dz * dz;
  }
};

}  // namespace

std::size_t writeTriangleIndices(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh, int* out) {
  return nimbquads::writeTriangles(faces, mesh, DistanceSquared{}, out);
}

void applyTextureMapping(ON_Mesh& mesh, const ON_TextureMapping& mapping, const ON_MappingChannel& channel) {
  mesh.SetTextureCoordinatesEx(mapping, &channel.m_object_xform, false, true);
}
