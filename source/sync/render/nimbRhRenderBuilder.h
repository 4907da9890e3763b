// The render builder: turns render meshes into the renderer's indexed-triangle arrays and adds
// them to the node the calling thread has open, after converting and sending their materials once.
//
// Thread contract: sendMesh, sendMeshTransformed, sendMaterialCached, getRdkMtlId, unitScale,
// defaultMaterial and reportTextureTransform may be called from several threads at once (task-
// graph workers and the user-interface thread); the material cache is guarded by a reader-writer
// lock and the set of checked objects by a mutex of its own. Sending a mesh reads the cache
// through a memo of the calling thread, which holds until the cache is next stored into, so the
// workers do not share a reader count per mesh. The callbacks are set on the
// user-interface thread before any push and must themselves be thread-safe. Construction and
// destruction happen on the user-interface thread.
#pragma once

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "RhRdkHeaders.h"
#include "nimbMaterialRecord.h"
#include "nimbRhVisitor.h"
#include "nimbStats.h"
#include "nimbUuidLess.h"
#include "rhinoSdk.h"
#include "unitScale.h"

class RhinoRenderBuilder {
 public:
  RhinoRenderBuilder(CRhinoDoc* document, NimbSession session);
  ~RhinoRenderBuilder();
  RhinoRenderBuilder(const RhinoRenderBuilder&) = delete;
  RhinoRenderBuilder& operator=(const RhinoRenderBuilder&) = delete;

  // Adds the mesh, in its own coordinates, to the calling thread's open node. A borrowed source
  // mesh is never changed: anything that must change works on the wrapper's editable copy.
  void sendMesh(const CRhinoObject* object, ON_MeshWrapper* mesh, const CRhRdkMaterial* material);
  // The same with every vertex moved by xform (normals by its surface-normal transform).
  void sendMeshTransformed(const CRhinoObject* object, ON_MeshWrapper* mesh, const CRhRdkMaterial* material,
                           const ON_Xform& xform);

  // The renderer material id of a sent material; "_0000" for null or a material never sent.
  std::wstring getRdkMtlId(const CRhRdkMaterial* material) const;
  float unitScale() const;
  const CRhRdkMaterial* defaultMaterial() const;
  void reportTextureTransform(const NimbTextureRecord& texture) const;

  // Converts and sends a material unless it was sent before (force: send again and replace the
  // cached record).
  void sendMaterialCached(const CRhRdkMaterial* material, bool force);
  // The records of the sent materials, in cache order. The records stay valid until the builder
  // is destroyed or the material is sent again; read outside a push.
  std::vector<const NimbMaterialRecord*> cachedMaterials() const;
  // Fills a default record from a material (convertRenderMaterial): the document's default
  // material is treated as a default one, and texture placements are counted.
  void convertMaterial(const CRhRdkMaterial* material, NimbMaterialRecord& record) const;
  // Reads an RDK texture's file and placement into the record and counts the placement.
  void textureFilePath(const CRhRdkTexture* texture, NimbTextureRecord& record) const;

  std::function<void(Nimb::Stats::TextureMapping)> textureMappingCallback;
  std::function<void()> mappingChannelCallback;

  // Texture coordinates of a mesh; V negated. Exposed for the export's object handler and tests.
  std::vector<ON_2fPoint> textureCoords(const CRhinoObject* object, ON_MeshWrapper* mesh,
                                        const CRhRdkMaterial* material) const;

 private:
  // Calls mappingChannelCallback once per object whose mapping uses several channels.
  void checkMappingChannels(const CRhinoObject* object);
  // Coordinates for the source mesh; a mapping-channel projection hands back its mapped copy.
  std::vector<ON_2fPoint> textureCoordsFromMappedCopy(const CRhinoObject* object, const ON_Mesh& mesh,
                                                      const CRhRdkMaterial* material,
                                                      std::shared_ptr<ON_Mesh>& mappedCopy) const;
  std::vector<ON_2fPoint> textureCoordsInPlace(const CRhinoObject* object, ON_Mesh& mesh,
                                               const CRhRdkMaterial* material) const;
  // The projection modes other than the mapping channel; nullopt for the mapping channel.
  std::optional<std::vector<ON_2fPoint>> projectedCoords(const ON_Mesh& mesh, const CRhRdkTexture& texture) const;
  // `materialId`: the material's renderer id when known, else null (it is looked up, and reported
  // when missing).
  void addIndexTriangles(const ON_Mesh& mesh, const CRhRdkMaterial* material, const wchar_t* materialId,
                         const std::vector<float>& positions, const std::vector<float>& normals,
                         const std::vector<ON_2fPoint>& uv);
  // What sendMesh does before it reads the mesh: the material sent unless it was before, and its
  // renderer id ("_0000" for none; null when the cache does not hold it). Valid on the calling
  // thread until its next call.
  const wchar_t* sendMaterialForMesh(const CRhRdkMaterial* material);

  mutable std::shared_mutex lock;  // guards materialRecords and sentMaterials
  UuidMap<std::unique_ptr<NimbMaterialRecord>> materialRecords;
  UuidSet sentMaterials;
  // Moves (under `lock`, held exclusively) whenever materialRecords is stored into: a thread's memo
  // of ids read at one value holds for as long as the value stays.
  std::atomic<std::uint64_t> recordsVersion{0};
  // Tells this builder's memos from those of an earlier builder at the same address.
  const std::uint64_t memoOwner;
  NimbSession session;
  CRhinoDoc* document;
  std::unique_ptr<NimbRhinoMtlHelperLiveSync> materialHelper;
  // Objects reported for several mapping channels, by id (a reused address is checked anew),
  // spread over shards by id so that the workers sending meshes do not queue on one lock.
  struct CheckedShard {
    std::mutex mutex;
    UuidSet ids;
  };
  static constexpr std::size_t kReportedShards = 16;
  std::array<CheckedShard, kReportedShards> reportedObjects;
};

// The mapping and channel a material's diffuse texture uses on an object, or nothing.
// Throws std::runtime_error for an object without document.
struct NimbMappingSearch {
  const ON_TextureMapping* mapping = nullptr;
  const ON_MappingChannel* channel = nullptr;
};
std::optional<NimbMappingSearch> searchMappingChannel(const CRhinoObject* object, const CRhRdkMaterial* material);
// The statistics kind of a texture-mapping type; nothing for the types it does not count.
std::optional<Nimb::Stats::TextureMapping> rendererMappingType(ON_TextureMapping::TYPE type);
// Indices of the faces' triangles, quads split along their shorter diagonal.
std::vector<int> toTriangleIndices(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh);
// The same written to `out`, which has room for 6 indices per face; answers how many it wrote.
// One form per deliverable (how a diagonal is measured).
std::size_t writeTriangleIndices(const ON_SimpleArray<ON_MeshFace>& faces, const ON_Mesh& mesh, int* out);
// Sets a mesh's texture coordinates from a mapping (Rhino 8: through the mesh's own mapping call;
// Rhino 7: not at all, the mesh keeps the coordinates it has).
void applyTextureMapping(ON_Mesh& mesh, const ON_TextureMapping& mapping, const ON_MappingChannel& channel);
