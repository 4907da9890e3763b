// Meshes, colours, materials and texture mappings of the openNURBS stand-in.
#include <algorithm>
#include <cmath>

#include "opennurbs_3dm_attributes.h"
#include "opennurbs_color.h"
#include "opennurbs_layer.h"
#include "opennurbs_material.h"
#include "opennurbs_mesh.h"
#include "opennurbs_texture_mapping.h"

const ON_Color ON_Color::Black{0, 0, 0};
const ON_Color ON_Color::White{255, 255, 255};

namespace {
unsigned int clampByte(int v) { return static_cast<unsigned int>(std::clamp(v, 0, 255)); }
}  // namespace

ON_Color::ON_Color(int r, int g, int b, int a)
    : m_color(clampByte(r) | (clampByte(g) << 8) | (clampByte(b) << 16) | (clampByte(a) << 24)) {}

// Channels scale to 0..1 with alpha inverted: an alpha byte of 0 gives m_a 1.0 and 255 gives 0.0.
ON_4fColor::ON_4fColor(const ON_Color& c)
    : m_r(c.Red() / 255.0f), m_g(c.Green() / 255.0f), m_b(c.Blue() / 255.0f), m_a(1.0f - c.Alpha() / 255.0f) {}

// Reverses the constructor above: NaN channels become 0, the others are clamped and rounded, and
// alpha is flipped back, so byte values survive a round trip.
ON_Color ON_4fColor::ToColor() const {
  auto byte = [](float v) {
    return std::isnan(v) ? 0 : static_cast<int>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
  };
  return ON_Color(byte(m_r), byte(m_g), byte(m_b), 255 - byte(m_a));
}

const ON_MeshParameters ON_MeshParameters::DefaultMesh{};

int ON_Mesh::TriangleCount() const {
  return static_cast<int>(std::count_if(m_F.begin(), m_F.end(), [](const ON_MeshFace& f) { return f.IsTriangle(); }));
}

int ON_Mesh::QuadCount() const { return FaceCount() - TriangleCount(); }

// A negative index returns -1, and a larger index grows the arrays to index+1. The float copy is
// always written, the double copy only when the mesh already keeps one.
int ON_Mesh::SetVertex(int index, const ON_3dPoint& p) {
  if (index < 0) return -1;
  if (index >= m_V.Count()) m_V.SetCount(index + 1);
  m_V[index] = ON_3fPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  if (HasDoublePrecisionVertices()) {
    if (index >= m_dV.Count()) m_dV.SetCount(index + 1);
    m_dV[index] = p;
  }
  return index;
}

// A triangle is stored as a quad whose last two indices are equal.
bool ON_Mesh::SetTriangle(int faceIndex, int a, int b, int c) { return SetQuad(faceIndex, a, b, c, c); }

bool ON_Mesh::SetQuad(int faceIndex, int a, int b, int c, int d) {
  if (faceIndex < 0) return false;
  if (faceIndex >= m_F.Count()) m_F.SetCount(faceIndex + 1);
  m_F[faceIndex].vi[0] = a;
  m_F[faceIndex].vi[1] = b;
  m_F[faceIndex].vi[2] = c;
  m_F[faceIndex].vi[3] = d;
  return true;
}

bool ON_Mesh::ConvertQuadsToTriangles() {
  ON_SimpleArray<ON_MeshFace> faces;
  faces.Reserve(m_F.Count() * 2);
  for (const ON_MeshFace& f : m_F) {
    if (f.IsTriangle()) {
      faces.Append(f);
      continue;
    }
    // Split along the shorter diagonal (0-2 on a tie), keeping the face's turning direction.
    const int* v = f.vi;
    bool valid = v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0 && v[0] < m_V.Count() && v[1] < m_V.Count() &&
                 v[2] < m_V.Count() && v[3] < m_V.Count();
    bool on13 = valid && m_V[v[1]].DistanceToSquared(m_V[v[3]]) < m_V[v[0]].DistanceToSquared(m_V[v[2]]);
    // s=0 gives triangles (v0,v1,v2) and (v0,v2,v3); s=1 gives (v1,v2,v3) and (v1,v3,v0), both in
    // the quad's vertex order. A face with any out-of-range index skips the distance test and
    // splits on 0-2.
    int s = on13 ? 1 : 0;
    ON_MeshFace a, b;
    a.vi[0] = v[s], a.vi[1] = v[s + 1], a.vi[2] = a.vi[3] = v[s + 2];
    b.vi[0] = v[s], b.vi[1] = v[s + 2], b.vi[2] = b.vi[3] = v[(s + 3) % 4];
    faces.Append(a);
    faces.Append(b);
  }
  // Triangles pass through unchanged and each quad becomes two faces, so the face count grows by
  // the number of quads.
  m_F = faces;
  return true;
}

bool ON_Mesh::HasSynchronizedDoublePrecisionVertices() const {
  // In sync means equal counts, with every double rounding exactly to its stored float.
  if (m_dV.Count() == 0 || m_dV.Count() != m_V.Count()) return false;
  for (int i = 0; i < m_V.Count(); ++i) {
    const ON_3dPoint& d = m_dV[i];
    const ON_3fPoint& f = m_V[i];
    if (static_cast<float>(d.x) != f.x || static_cast<float>(d.y) != f.y || static_cast<float>(d.z) != f.z) {
      return false;
    }
  }
  return true;
}

ON_3dPointArray& ON_Mesh::DoublePrecisionVertices() {
  // Out-of-sync doubles are replaced by widened floats, so any extra double precision is lost.
  if (!HasSynchronizedDoublePrecisionVertices()) {
    m_dV.SetCount(m_V.Count());
    for (int i = 0; i < m_V.Count(); ++i) m_dV[i] = ON_3dPoint(m_V[i]);
  }
  return m_dV;
}

// One uv per vertex, taken from the doubles when they are in sync; the two bool parameters are
// ignored.
bool ON_Mesh::SetTextureCoordinatesEx(const ON_TextureMapping& mapping, const ON_Xform* objectXform, bool, bool) {
  m_T.SetCount(m_V.Count());
  for (int i = 0; i < m_V.Count(); ++i) {
    ON_2dPoint uv =
        mapping.Evaluate(HasSynchronizedDoublePrecisionVertices() ? m_dV[i] : ON_3dPoint(m_V[i]), objectXform);
    m_T[i] = ON_2fPoint(static_cast<float>(uv.x), static_cast<float>(uv.y));
  }
  return true;
}

// Applies objectXform if given, then m_Pxyz, then m_uvw to the point with z set to 0, and returns
// the resulting x and y.
ON_2dPoint ON_TextureMapping::Evaluate(const ON_3dPoint& p, const ON_Xform* objectXform) const {
  ON_3dPoint q = objectXform ? (*objectXform) * p : p;
  q = m_Pxyz * q;
  ON_3dPoint t = m_uvw * ON_3dPoint(q.x, q.y, 0.0);
  return ON_2dPoint(t.x, t.y);
}

const ON_MappingRef* ON_ObjectRenderingAttributes::MappingRef(const ON_UUID& pluginId) const {
  for (const ON_MappingRef& r : m_mappings) {
    if (r.m_plugin_id == pluginId) return &r;
  }
  return nullptr;
}

// Null when the plugin has no reference, or when none of its channels carries that id.
const ON_MappingChannel* ON_ObjectRenderingAttributes::MappingChannel(const ON_UUID& pluginId, int channel) const {
  const ON_MappingRef* ref = MappingRef(pluginId);
  if (ref == nullptr) return nullptr;
  for (const ON_MappingChannel& c : ref->m_mapping_channels) {
    if (c.m_mapping_channel_id == channel) return &c;
  }
  return nullptr;
}

// The base copy runs first; operator= then copies the material fields and deep-copies m_pbr.
ON_Material::ON_Material(const ON_Material& o) : ON_Object(o) { *this = o; }

ON_Material& ON_Material::operator=(const ON_Material& o) {
  if (this == &o) return *this;
  m_diffuse = o.m_diffuse;
  m_emission = o.m_emission;
  m_transparent = o.m_transparent;
  m_reflection = o.m_reflection;
  m_reflectivity = o.m_reflectivity;
  m_transparency = o.m_transparency;
  m_reflection_glossiness = o.m_reflection_glossiness;
  m_index_of_refraction = o.m_index_of_refraction;
  m_fresnel_index_of_refraction = o.m_fresnel_index_of_refraction;
  m_textures = o.m_textures;
  m_name = o.m_name;
  m_rdkId = o.m_rdkId;
  m_useDiffuseAlpha = o.m_useDiffuseAlpha;
  // A copy owns its own physically based view, so editing one never changes the other.
  m_pbr = o.m_pbr ? std::make_shared<ON_PhysicallyBasedMaterial>(*o.m_pbr) : nullptr;
  return *this;
}

int ON_Material::FindTexture(const wchar_t* fileName, ON_Texture::TYPE type, int i0) const {
  // The search begins after i0, so pass -1 to start at 0 and the last hit to find the next one;
  // returns -1 when nothing matches.
  for (int i = std::max(0, i0 + 1); i < m_textures.Count(); ++i) {
    const ON_Texture& t = m_textures[i];
    if (t.m_type != type) continue;
    // A null or empty fileName matches any path; otherwise the full path must be equal.
    if (fileName != nullptr && *fileName != 0 && t.m_image_file_reference.FullPath() != ON_wString(fileName)) continue;
    return i;
  }
  return -1;
}

std::shared_ptr<ON_PhysicallyBasedMaterial> ON_Material::PhysicallyBased() const { return m_pbr; }

bool ON_Layer::ModelIsVisible() const { return m_modelVisible; }

// Rebuilds m_FN with one entry per face, in face order. A face with an out-of-range index or a
// degenerate cross product gets a zero normal; returns false for a mesh with no faces.
bool ON_Mesh::ComputeFaceNormals() {
  m_FN.Empty();
  const int vertexCount = VertexCount();
  for (int f = 0; f < FaceCount(); ++f) {
    const ON_MeshFace& face = m_F[f];
    bool valid = true;
    for (int k = 0; k < 4; ++k) valid = valid && face.vi[k] >= 0 && face.vi[k] < vertexCount;
    ON_3fVector n(0.0f, 0.0f, 0.0f);
    if (valid) {
      const ON_3fPoint& a = m_V[face.vi[0]];
      const ON_3fPoint& b = m_V[face.vi[1]];
      const ON_3fPoint& c = m_V[face.vi[2]];
      const ON_3fPoint& d = m_V[face.vi[3]];
      // Diagonals a-c and b-d; for a triangle (c == d) this is the cross product of two edges.
      ON_3dVector u(c.x - a.x, c.y - a.y, c.z - a.z);
      ON_3dVector v(d.x - b.x, d.y - b.y, d.z - b.z);
      // Triangle a(0,0,0), b(1,0,0), c(0,1,0): (b-a) x (c-a) = (0,0,1).
      ON_3dVector cross = face.IsTriangle() ? ON_CrossProduct(ON_3dVector(b.x - a.x, b.y - a.y, b.z - a.z), u)
                                            : ON_CrossProduct(u, v);
      if (cross.Unitize()) n = ON_3fVector(static_cast<float>(cross.x), static_cast<float>(cross.y),
                                           static_cast<float>(cross.z));
    }
    m_FN.Append(n);
  }
  return FaceCount() > 0;
}
