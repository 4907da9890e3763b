// The render builder's mesh arrays, texture coordinates, material cache and the live side of the
// material conversion; the parts that differ between Rhino builds are in nimbRhRenderBuilder8.cpp
// (and its Rhino 7 form).
#include "nimbRhRenderBuilder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "nimbLog.h"
#include "nimbMaterialConverter.h"
#include "nimbMaterialSender.h"
#include "textConvert.h"

namespace {

const CRhRdkTexture* diffuseTexture(const CRhRdkMaterial* material) {
  return material ? dynamic_cast<const CRhRdkTexture*>(material->GetTextureForUsage(CRhRdkMaterial::Diffuse)) : nullptr;
}

// One (0, 0) per vertex, then the mesh's own coordinates over them (at most one per vertex).
std::vector<ON_2fPoint> meshCoords(const ON_Mesh& mesh) {
  std::vector<ON_2fPoint> uv(static_cast<std::size_t>(mesh.VertexCount()));
  const int n = std::min(mesh.m_T.Count(), mesh.VertexCount());
  for (int i = 0; i < n; ++i) uv[i] = mesh.m_T[i];
  return uv;
}

void negateV(std::vector<ON_2fPoint>& uv) {
  for (ON_2fPoint& p : uv) p.y = -p.y;
}

const std::wstring& noMaterialId() {
  static const std::wstring none = L"_0000";
  return none;
}

std::uint64_t nextMemoOwner() {
  static std::atomic<std::uint64_t> owners{0};
  return owners.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The renderer ids of the materials one thread has sent meshes with, as the material cache of one
// builder held them at one version. Only ids that were found are kept: a material missing from
// the cache is looked up (and warned about) at every mesh, as without the memo.
struct MaterialIdMemo {
  std::uint64_t owner = 0;
  std::uint64_t version = 0;
  UuidHashMap<std::wstring> ids;
};
thread_local MaterialIdMemo materialIdMemo;

// The arrays of one mesh, kept by each thread from mesh to mesh so that sending a mesh neither
// allocates nor clears them anew (the renderer copies what it is handed). Arrays grown past
// kKeptScratch elements are let go after their mesh, so that one huge mesh does not stay in
// memory for the life of the workers.
struct MeshScratch {
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<int> indices;

  static constexpr std::size_t kKeptScratch = std::size_t{1} << 18;
  template <typename T>
  static void trim(std::vector<T>& array) {
    if (array.capacity() > kKeptScratch) std::vector<T>().swap(array);
  }
  void trim() {
    trim(positions);
    trim(normals);
    trim(indices);
  }
};
thread_local MeshScratch meshScratch;

}  // namespace

RhinoRenderBuilder::RhinoRenderBuilder(CRhinoDoc* document, NimbSession session)
    : textureMappingCallback([](Nimb::Stats::TextureMapping) {}),
      memoOwner(nextMemoOwner()),
      session(session),
      document(document),
      materialHelper(std::make_unique<NimbRhinoMtlHelperLiveSync>(document)) {}

RhinoRenderBuilder::~RhinoRenderBuilder() = default;

std::vector<const NimbMaterialRecord*> RhinoRenderBuilder::cachedMaterials() const {
  std::shared_lock guard(lock);
  std::vector<const NimbMaterialRecord*> records;
  records.reserve(materialRecords.size());
  for (const auto& [id, record] : materialRecords) records.push_back(record.get());
  return records;
}

float RhinoRenderBuilder::unitScale() const { return document ? liveSyncUnitScale(document->ModelUnits()) : 100.0f; }

const CRhRdkMaterial* RhinoRenderBuilder::defaultMaterial() const { return materialHelper->defaultMaterial(); }

void RhinoRenderBuilder::checkMappingChannels(const CRhinoObject* object) {
  if (object == nullptr) return;
  // Reading the object's mapping is cheap and needs no lock; only the rare object with several
  // channels is remembered, so that it is reported once however many meshes it sends.
  const ON_UUID renderer = RhinoApp().GetDefaultRenderApp();
  const ON_MappingRef* ref = object->Attributes().m_rendering_attributes.MappingRef(renderer);
  if (ref == nullptr || ref->m_mapping_channels.Count() <= 1) return;
  const ON_UUID id = object->Id();
  // Object ids are random, so their first bytes pick a shard evenly.
  CheckedShard& shard = reportedObjects[static_cast<std::size_t>(id.Data1) % kReportedShards];
  {
    std::lock_guard guard(shard.mutex);
    if (!shard.ids.insert(id).second) return;
  }
  mappingChannelCallback();
}

void RhinoRenderBuilder::sendMesh(const CRhinoObject* object, ON_MeshWrapper* w, const CRhRdkMaterial* m) {
  checkMappingChannels(object);
  const wchar_t* materialId = sendMaterialForMesh(m);
  const float s = unitScale();
  std::vector<ON_2fPoint> uv = textureCoords(object, w, m);
  const ON_Mesh* mesh = w->mesh();
  if (mesh == nullptr) return;
  if (mesh->m_N.Count() != mesh->m_V.Count()) mesh = w->editableMesh();
  const int n = mesh->VertexCount();
  MeshScratch& scratch = meshScratch;
  std::vector<float>& positions = scratch.positions;
  positions.resize(static_cast<std::size_t>(n) * 3);
  // The mesh keeps its points and normals as packed triples of floats, the layout the renderer
  // takes: copied whole and scaled as one run of floats, which the compiler vectorises.
  static_assert(sizeof(ON_3fPoint) == 3 * sizeof(float) && sizeof(ON_3fVector) == 3 * sizeof(float));
  if (n > 0) std::memcpy(positions.data(), mesh->m_V.Array(), positions.size() * sizeof(float));
  for (float& coordinate : positions) coordinate *= s;
  std::vector<float>& normals = scratch.normals;
  normals.resize(static_cast<std::size_t>(n) * 3);
  const int nn = std::max(0, std::min(n, mesh->m_N.Count()));
  if (nn > 0) std::memcpy(normals.data(), mesh->m_N.Array(), 3 * static_cast<std::size_t>(nn) * sizeof(float));
  std::fill(normals.begin() + 3 * nn, normals.end(), 0.0f);
  addIndexTriangles(*mesh, m, materialId, positions, normals, uv);
  scratch.trim();
}

void RhinoRenderBuilder::sendMeshTransformed(const CRhinoObject* object, ON_MeshWrapper* w, const CRhRdkMaterial* m,
                                             const ON_Xform& xform) {
  checkMappingChannels(object);
  const wchar_t* materialId = sendMaterialForMesh(m);
  std::vector<ON_2fPoint> uv = textureCoords(object, w, m);
  const ON_Mesh* mesh = w->mesh();
  if (mesh == nullptr) return;
  if (mesh->m_N.Count() != mesh->m_V.Count()) mesh = w->editableMesh();
  const float s = unitScale();
  const int n = mesh->VertexCount();
  // Double-precision vertices are read only when the mesh already keeps them in step; creating
  // them would change a mesh other workers may be reading.
  const bool useDouble = mesh->HasSynchronizedDoublePrecisionVertices();
  MeshScratch& scratch = meshScratch;
  std::vector<float>& positions = scratch.positions;
  positions.resize(static_cast<std::size_t>(n) * 3);
  for (int i = 0; i < n; ++i) {
    ON_3dPoint p = useDouble ? mesh->DoublePrecisionVertices()[i] : ON_3dPoint(mesh->m_V[i]);
    p.Transform(xform);
    positions[3 * i] = static_cast<float>(p.x * s);
    positions[3 * i + 1] = static_cast<float>(p.y * s);
    positions[3 * i + 2] = static_cast<float>(p.z * s);
  }
  ON_Xform normalXform;
  const double d = xform.GetSurfaceNormalXform(normalXform);
  std::vector<float>& normals = scratch.normals;
  normals.resize(static_cast<std::size_t>(n) * 3);
  const int nn = std::min(n, mesh->m_N.Count());
  for (int i = 0; i < nn; ++i) {
    ON_3dVector v(mesh->m_N[i]);
    v.Transform(normalXform);
    if (d != 0.0) v = v * d;
    v.Unitize();
    normals[3 * i] = static_cast<float>(v.x);
    normals[3 * i + 1] = static_cast<float>(v.y);
    normals[3 * i + 2] = static_cast<float>(v.z);
  }
  std::fill(normals.begin() + 3 * nn, normals.end(), 0.0f);
  addIndexTriangles(*mesh, m, materialId, positions, normals, uv);
  scratch.trim();
}

void RhinoRenderBuilder::addIndexTriangles(const ON_Mesh& mesh, const CRhRdkMaterial* m, const wchar_t* materialId,
                                           const std::vector<float>& positions, const std::vector<float>& normals,
                                           const std::vector<ON_2fPoint>& uv) {
  // A material the cache did not have is looked up again here, where a missing one is reported.
  const std::wstring looked = materialId == nullptr ? getRdkMtlId(m) : std::wstring();
  if (materialId == nullptr) materialId = looked.c_str();
  // Room for two triangles per face; only the array's growth is ever cleared.
  std::vector<int>& indices = meshScratch.indices;
  const std::size_t room = 6 * static_cast<std::size_t>(mesh.m_F.Count());
  if (indices.size() < room) indices.resize(room);
  const std::size_t count = writeTriangleIndices(mesh.m_F, mesh, indices.data());
  // The coordinates are laid out as pairs of floats, exactly as ON_2fPoint holds them.
  static_assert(sizeof(ON_2fPoint) == 2 * sizeof(float));
  MaxAddIndexTriangles(session, materialId, static_cast<int>(positions.size() / 3), positions.data(), normals.data(),
                       reinterpret_cast<const float*>(uv.data()), static_cast<int>(count), indices.data(), 0);
}

std::vector<int> toTriangleIndices(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh) {
  std::vector<int> indices(6 * static_cast<std::size_t>(faces.Count()));
  indices.resize(writeTriangleIndices(faces, mesh, indices.data()));
  return indices;
}

const wchar_t* RhinoRenderBuilder::sendMaterialForMesh(const CRhRdkMaterial* m) {
  if (m == nullptr) return noMaterialId().c_str();
  MaterialIdMemo& memo = materialIdMemo;
  const ON_UUID id = m->InstanceId();
  // A memo read at the cache's present version answers both questions without a lock: a material
  // it holds has been sent (the cache only grows) and has that id.
  if (memo.owner == memoOwner && memo.version == recordsVersion.load(std::memory_order_acquire)) {
    auto known = memo.ids.find(id);
    if (known != memo.ids.end()) return known->second.c_str();
  }
  sendMaterialCached(m, false);
  {
    std::shared_lock guard(lock);
    // The version moves only under the exclusive lock, so it is steady while this one is held.
    const std::uint64_t version = recordsVersion.load(std::memory_order_relaxed);
    if (memo.owner != memoOwner || memo.version != version) {
      memo.ids.clear();
      memo.owner = memoOwner;
      memo.version = version;
    }
    auto found = materialRecords.find(id);
    if (found != materialRecords.end()) {
      return memo.ids.insert_or_assign(id, found->second->materialId).first->second.c_str();
    }
  }
  return nullptr;
}

std::wstring RhinoRenderBuilder::getRdkMtlId(const CRhRdkMaterial* m) const {
  if (m == nullptr) return noMaterialId();
  {
    std::shared_lock guard(lock);
    auto it = materialRecords.find(m->InstanceId());
    if (it != materialRecords.end()) return it->second->materialId;
  }
  NIMB_LOG_WARN("Missing Material: {}", wideToUtf8(m->InstanceName().str()));
  return noMaterialId();
}

void RhinoRenderBuilder::reportTextureTransform(const NimbTextureRecord& t) const {
  const float e = 1.1920929e-7f;
  if (std::fabs(t.repeatU - 1.0f) > e || std::fabs(t.repeatV - 1.0f) > e) {
    textureMappingCallback(Nimb::Stats::TextureMapping::Repeat);
  }
  if (std::fabs(t.offsetU) > e || std::fabs(t.offsetV) > e) textureMappingCallback(Nimb::Stats::TextureMapping::Offset);
  if (std::fabs(t.rotation) > e) textureMappingCallback(Nimb::Stats::TextureMapping::Rotation);
}

std::vector<ON_2fPoint> RhinoRenderBuilder::textureCoords(const CRhinoObject* object, ON_MeshWrapper* w,
                                                          const CRhRdkMaterial* m) const {
  if (w->editable) return textureCoordsInPlace(object, *w->editable, m);
  std::vector<ON_2fPoint> uv;
  const ON_Mesh* source = w->sourceMesh();
  if (source == nullptr) return uv;
  std::shared_ptr<ON_Mesh> mapped;
  uv = textureCoordsFromMappedCopy(object, *source, m, mapped);
  negateV(uv);
  if (mapped) w->editable = std::move(mapped);
  return uv;
}

std::optional<std::vector<ON_2fPoint>> RhinoRenderBuilder::projectedCoords(const ON_Mesh& mesh,
                                                                           const CRhRdkTexture& t) const {
  using Mode = CRhRdkTexture::projection_modes;
  using Kind = Nimb::Stats::TextureMapping;
  const Mode mode = t.ProjectionMode();
  if (mode == Mode::mapping_channel) return std::nullopt;
  std::vector<ON_2fPoint> uv(static_cast<std::size_t>(mesh.VertexCount()));
  switch (mode) {
    case Mode::wcs:
      for (int i = 0; i < mesh.VertexCount(); ++i) uv[i] = ON_2fPoint(mesh.m_V[i].x, mesh.m_V[i].y);
      textureMappingCallback(Kind::Wcs);
      break;
    case Mode::emap:
      textureMappingCallback(Kind::Emap);
      break;
    case Mode::wcs_box:
      for (int i = 0; i < mesh.VertexCount(); ++i) {
        // A vertex without a normal projects with the zero normal (never read past the normals).
        ON_3dVector normal = i < mesh.m_N.Count() ? ON_3dVector(mesh.m_N[i]) : ON_3dVector::ZeroVector;
        ON_2dPoint p = t.WcsBoxMapping(ON_3dPoint(mesh.m_V[i]), normal);
        uv[i] = ON_2fPoint(static_cast<float>(p.x), static_cast<float>(p.y));
      }
      textureMappingCallback(Kind::WcsBox);
      break;
    case Mode::screen:
      textureMappingCallback(Kind::Screen);
      break;
    default:
      break;
  }
  return uv;
}

std::vector<ON_2fPoint> RhinoRenderBuilder::textureCoordsFromMappedCopy(const CRhinoObject* object, const ON_Mesh& mesh,
                                                                        const CRhRdkMaterial* m,
                                                                        std::shared_ptr<ON_Mesh>& mappedCopy) const {
  const ON_Mesh* read = &mesh;
  if (const CRhRdkTexture* t = diffuseTexture(m)) {
    if (auto projected = projectedCoords(mesh, *t)) return *projected;
    if (auto found = searchMappingChannel(object, m)) {
      mappedCopy = std::make_shared<ON_Mesh>(mesh);
      applyTextureMapping(*mappedCopy, *found->mapping, *found->channel);
      if (auto kind = rendererMappingType(found->mapping->m_type)) textureMappingCallback(*kind);
      read = mappedCopy.get();
    }
  }
  return meshCoords(*read);
}

std::vector<ON_2fPoint> RhinoRenderBuilder::textureCoordsInPlace(const CRhinoObject* object, ON_Mesh& mesh,
                                                                 const CRhRdkMaterial* m) const {
  std::vector<ON_2fPoint> uv;
  const CRhRdkTexture* t = diffuseTexture(m);
  std::optional<std::vector<ON_2fPoint>> projected = t ? projectedCoords(mesh, *t) : std::nullopt;
  if (projected) {
    uv = std::move(*projected);
  } else {
    if (t != nullptr) {
      if (auto found = searchMappingChannel(object, m)) {
        applyTextureMapping(mesh, *found->mapping, *found->channel);
        if (auto kind = rendererMappingType(found->mapping->m_type)) textureMappingCallback(*kind);
      }
    }
    uv = meshCoords(mesh);
  }
  negateV(uv);
  return uv;
}

std::optional<NimbMappingSearch> searchMappingChannel(const CRhinoObject* object, const CRhRdkMaterial* m) {
  const CRhinoDoc* doc = object ? object->Document() : nullptr;
  if (doc == nullptr) throw std::runtime_error("Object has not been attached to document!");
  const ON_UUID renderer = RhinoApp().GetDefaultRenderApp();
  const ON_ObjectRenderingAttributes& attributes = object->Attributes().m_rendering_attributes;
  const CRhRdkTexture* t = diffuseTexture(m);
  if (t == nullptr) return std::nullopt;
  const int n = t->MappingChannel();
  const ON_MappingChannel* ch = attributes.MappingChannel(renderer, n);
  const ON_MappingRef* ref = attributes.MappingRef(renderer);
  const CRhinoTextureMappingTable& table = doc->TextureMappingTable();
  if (ch == nullptr && ref != nullptr) {
    for (const ON_MappingChannel& c : ref->m_mapping_channels) {
      if (c.m_mapping_channel_id == n) {
        ch = &c;
        break;
      }
    }
  }
  if (ch == nullptr && ref == nullptr) return std::nullopt;
  if (ch != nullptr) {
    int i = table.FindTextureMapping(ch->m_mapping_id, true);
    if (i >= 0) return NimbMappingSearch{&table[i], ch};
    if (ref == nullptr) return std::nullopt;
  }
  for (const ON_MappingChannel& c : ref->m_mapping_channels) {
    int i = table.FindTextureMapping(c.m_mapping_id, true);
    if (i >= 0) return NimbMappingSearch{&table[i], &c};
  }
  return std::nullopt;
}

// --- Materials ---

void RhinoRenderBuilder::sendMaterialCached(const CRhRdkMaterial* m, bool force) {
  // A document without a default material hands null here: nothing to send.
  if (m == nullptr) return;
  if (!force) {
    std::shared_lock guard(lock);
    if (sentMaterials.count(m->InstanceId()) > 0) return;
  }
  auto record = makeDefaultMaterialRecord();
  convertMaterial(m, *record);
  sendMaterial(session, *record);
  std::unique_lock guard(lock);
  materialRecords[m->InstanceId()] = std::move(record);
  sentMaterials.insert(m->InstanceId());
  recordsVersion.fetch_add(1, std::memory_order_release);
}

namespace {

// Live sync's side of the conversion: the document's default material is a default one too, and
// every texture placement read is counted.
class LiveConversionHooks final : public MaterialConversionHooks {
 public:
  LiveConversionHooks(const RhinoRenderBuilder& builder, CRhinoDoc* document) : builder(builder), document(document) {}
  bool isDefaultMaterial(const CRhRdkMaterial& material) const override {
    return &material == builder.defaultMaterial();
  }
  void textureFilePath(const CRhRdkTexture& texture, NimbTextureRecord& record) override {
    builder.textureFilePath(&texture, record);
  }
  void textureMapping(const ON_Texture& texture, NimbTextureRecord& record) override {
    readOnTexture(texture, document, record);
    builder.reportTextureTransform(record);
  }

 private:
  const RhinoRenderBuilder& builder;
  CRhinoDoc* document;
};

}  // namespace

void RhinoRenderBuilder::textureFilePath(const CRhRdkTexture* t, NimbTextureRecord& rec) const {
  readRdkTexture(*t, document, rec);
  reportTextureTransform(rec);
}

void RhinoRenderBuilder::convertMaterial(const CRhRdkMaterial* m, NimbMaterialRecord& r) const {
  LiveConversionHooks hooks(*this, document);
  convertRenderMaterial(*m, r, hooks);
}
