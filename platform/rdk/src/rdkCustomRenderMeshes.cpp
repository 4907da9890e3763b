// The Rhino 7 custom render mesh manager of the RDK stand-in. It serves the custom meshes the host
// or a test set on the object (CRhinoObject::SetCustomRenderMeshes): one owner (the object named
// by the first instance) and one instance transform (the first instance's) for the container, as
// the Rhino 7 container has, and every instance's mesh and material. It keeps a record of the
// calls made to it for tests.
#include "RhRdkCustomRenderMeshes.h"

#if NIMB_RHINO_VERSION < 8

#include <mutex>

#include "rdkHost.h"
#include "rhinoSdk.h"

CRhRdkCustomRenderMeshes::CRhRdkCustomRenderMeshes(const CRhinoObject& object) : m_queried(object) {}
CRhRdkCustomRenderMeshes::~CRhRdkCustomRenderMeshes() = default;

int CRhRdkCustomRenderMeshes::Count() const { return static_cast<int>(m_meshes.size()); }
const CRhinoObject* CRhRdkCustomRenderMeshes::Object() const { return m_owner; }

const ON_Mesh* CRhRdkCustomRenderMeshes::Mesh(int index) const {
  return index >= 0 && index < Count() ? m_meshes[static_cast<std::size_t>(index)].first.get() : nullptr;
}

const CRhRdkMaterial* CRhRdkCustomRenderMeshes::Material(int index) const {
  return index >= 0 && index < Count() ? m_meshes[static_cast<std::size_t>(index)].second : nullptr;
}

ON_Xform CRhRdkCustomRenderMeshes::GetInstanceTransform() const { return m_xform; }

void CRhRdkCustomRenderMeshes::Add(std::shared_ptr<const ON_Mesh> mesh, const CRhRdkMaterial* material) {
  m_meshes.emplace_back(std::move(mesh), material);
}

namespace {

struct CallRecord {
  std::mutex mutex;
  std::vector<rdkhost::CustomMeshCall> calls;
};

CallRecord& record() {
  static CallRecord r;
  return r;
}

void remember(bool query, const ON_Viewport& viewport, const ON_UUID& renderer,
              const CDisplayPipelineAttributes* attributes, unsigned int flags) {
  std::lock_guard lock(record().mutex);
  record().calls.push_back({query, renderer, flags, viewport, attributes != nullptr});
}

bool hasStoredMeshes(const CRhinoObject& object) {
  auto stored = object.StoredCustomRenderMeshes();
  return stored != nullptr && stored->InstanceCount() > 0;
}

class Manager : public IRhRdkCustomRenderMeshManager {
 public:
  bool HasCustomMeshes(const ON_Viewport& viewport, const CRhinoObject& object, const CRhinoDoc&,
                       const ON_UUID& renderer, const CDisplayPipelineAttributes* attributes,
                       unsigned int flags) const override {
    remember(false, viewport, renderer, attributes, flags);
    return hasStoredMeshes(object);
  }

  bool CustomMeshes(const ON_Viewport& viewport, const ON_UUID& renderer, const CRhinoDoc& doc,
                    CRhRdkCustomRenderMeshes& meshes, const CDisplayPipelineAttributes* attributes,
                    unsigned int flags) const override {
    remember(true, viewport, renderer, attributes, flags);
    auto stored = meshes.QueriedObject().StoredCustomRenderMeshes();
    if (stored == nullptr) return false;
    bool first = true;
    for (const RhRdk::CustomRenderMeshes::IInstance* instance : *stored) {
      if (instance == nullptr || !instance->Mesh()) continue;
      if (first) {
        meshes.SetOwner(doc.LookupObject(instance->ObjectId()));
        meshes.SetInstanceTransform(instance->InstanceTransform());
        first = false;
      }
      meshes.Add(instance->Mesh(), instance->Material());
    }
    return meshes.Count() > 0;
  }
};

}  // namespace

IRhRdkCustomRenderMeshManager& RhRdkCustomRenderMeshManager() {
  static Manager manager;
  return manager;
}

namespace rdkhost {

std::vector<CustomMeshCall> customMeshCalls() {
  std::lock_guard lock(record().mutex);
  return record().calls;
}

void clearCustomMeshCalls() {
  std::lock_guard lock(record().mutex);
  record().calls.clear();
}

}  // namespace rdkhost

#endif
