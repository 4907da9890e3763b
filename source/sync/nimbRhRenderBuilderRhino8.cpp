// The Rhino 8 parts of material conversion and mesh sending: colour texts from float colours, the
// physically based branch, the 24 texture usages and their slots, texture mappings applied through
// the mesh, the mapping kinds counted and the quad split by squared distance.
#include <cmath>
#include <cstdio>

#include "nimbRhRenderBuilder.h"

std::wstring colorToHex(const ON_4fColor& c) {
  auto channel = [](float v) {
    double scaled = static_cast<double>(v) * 255.0;
    // Out-of-range physically based colours must still give two digits each: clamp below as well
    // as above, and give NaN the value 0.
    if (std::isnan(scaled)) return 0L;
    return std::clamp(std::lround(std::clamp(scaled, -1.0, 256.0)), 0L, 255L);
  };
  wchar_t text[8];
  std::swprintf(text, 8, L"#%02lX%02lX%02lX", channel(c.Red()), channel(c.Green()), channel(c.Blue()));
  return text;
}

const std::vector<int>& textureUsages() {
  static const std::vector<int> usages = {
      1,      2,      4,      8,       0x20,    0x40,    0x80,    0x100,    0x200,    0x400,    0x800,     0x1000,
      0x2000, 0x4000, 0x8000, 0x10000, 0x20000, 0x40000, 0x80000, 0x100000, 0x200000, 0x800000, 0x1000000, 0x2000000};
  return usages;
}

std::unique_ptr<NimbTextureRecord> makeTextureRecordForUsage(int usage) {
  switch (usage) {
    case 1:
      return makeTextureRecord(TextureType::DiffuseTexture);
    case 2:
      return makeTextureRecord(TextureType::OpacityTexture);
    case 4:
      return makeTextureRecord(TextureType::NormalTexture);
    case 256:
      return makeTextureRecord(TextureType::MetallicTexture);
    case 512:
      return makeTextureRecord(TextureType::SpecularTexture);
    case 2048:
      return makeTextureRecord(TextureType::RoughnessTexture);
    case 0x100000:
      return makeTextureRecord(TextureType::EmissiveTexture);
    case 0x200000:
      return makeTextureRecord(TextureType::AOTexture);
    case 0x2000000:
      return makeTextureRecord(TextureType::OpacityTexture);
    default:
      return nullptr;
  }
}

void applyTextureUsage(int usage, const CRhRdkContent::TextureChannelInfo& info, NimbMaterialRecord& r) {
  const double a = info.m_dAmount;
  const double f = 0.01f;  // single precision, as the renderer's own exporter computes it
  switch (usage) {
    case 1:
      r.diffuseColor = L"#FFFFFF";
      break;
    case 2:
    case 0x2000000:
      r.type = kMaterialTypeTextureAlpha;
      break;
    case 4:
      r.normal = static_cast<float>(a * f);
      break;
    case 256:
      r.metallic = static_cast<float>(a * f);
      break;
    case 512:
      r.specular = static_cast<float>(a * f);
      break;
    case 2048:
      r.roughness = static_cast<float>(a * f);
      break;
    case 0x200000:
      r.aoIntensity = static_cast<float>(a * f);
      break;
    case 0x100000:
      r.light = static_cast<float>(a);
      break;
    default:
      break;
  }
}

bool convertPhysicallyBased(const ON_Material& on, NimbMaterialRecord& r) {
  std::shared_ptr<ON_PhysicallyBasedMaterial> p = on.PhysicallyBased();
  if (!p) return false;
  r.diffuseColor = colorToHex(p->BaseColor());
  r.emissiveColor = colorToHex(p->Emission());
  r.light = 10.0f;
  r.emissiveSwitcher = r.emissiveColor != L"#000000";
  r.opacity = static_cast<float>(1.0 - p->Opacity());
  if (std::fabs(r.opacity) > ON_ZERO_TOLERANCE) r.type = kMaterialTypeTransparent;
  r.roughness = static_cast<float>(p->Roughness());
  r.metallic = static_cast<float>(p->Metallic());
  r.specular = static_cast<float>(p->Specular() > 1.0 ? 1.0 : p->Specular());
  r.refraction = static_cast<float>(p->OpacityIOR());
  return true;
}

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

CRhRdkSimulatedTexture makeSimulatedTexture(const CRhinoDoc* document) { return CRhRdkSimulatedTexture(document); }
