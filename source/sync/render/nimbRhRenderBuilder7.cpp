// Rhino 7: the mesh's texture coordinates are read as the mesh has them (no mapping is applied
// through the mesh), the mapping kinds counted stop before the object coordinate system mapping,
// and a quad splits by the lengths of its diagonals.
#include "nimbRhRenderBuilder.h"
#include "triangleIndices.h"

std::optional<Nimb::Stats::TextureMapping> rendererMappingType(ON_TextureMapping::TYPE type) {
  const int t = static_cast<int>(type);
  if (t < 1 || t > 8) return std::nullopt;
  return static_cast<Nimb::Stats::TextureMapping>(t + 6);
}

std::size_t writeTriangleIndices(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh, int* out) {
  return nimbquads::writeTriangles(
      faces, mesh, [](const ON_3fPoint& a, const ON_3fPoint& b) { return a.DistanceTo(b); }, out);
}

void applyTextureMapping(ON_Mesh&, const ON_TextureMapping&, const ON_MappingChannel&) {}
