// The Rhino 8 parts of the scene visitors: custom render meshes asked of the object itself, the
// render and visibility tests, the block-definition member filter, and the from-parent walk in
// which every entry from layer decides.
#include "nimbRhVisitor.h"
#include "uiThread.h"

namespace nimbvisit {

bool definitionMemberVisible(const CRhinoObject* o) {
  const CRhinoLayer& layer = o->ObjectLayer();
  return layer.IsVisible() && layer.ModelIsVisible() && o->IsVisible() &&
         o->Attributes().m_space != ON::active_space::no_space;
}

// The layer's model visibility already answers for the layers above it.
bool syncDefinitionMemberVisible(const CRhinoObject* o) { return definitionMemberVisible(o); }

bool visitAsInstance(const CRhinoObject* o, ON::mesh_type meshType) {
  return CRhinoInstanceObject::Cast(o) != nullptr &&
         !o->HasCustomRenderMeshes(meshType, nullptr, nullptr, nullptr, nullptr);
}

bool layerSourceDefersToOutermost() { return false; }

bool hasCustomRenderMeshes(const CRhinoObject& object, ON::mesh_type meshType, const CRhinoDoc&) {
  return object.HasCustomRenderMeshes(meshType, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace nimbvisit

bool hasRenderContent(const CRhinoObject& object, const CRhinoDoc& doc) {
  requireUiThread(UiOperation::renderContent);
  return nimbvisit::hasCustomRenderMeshes(object, ON::mesh_type::any_mesh, doc) ||
         object.IsMeshable(ON::mesh_type::any_mesh);
}

bool isVisibleForSync(const CRhinoObject& object) {
  return object.IsVisible() && object.Attributes().m_space != ON::active_space::no_space &&
         object.ObjectLayer().ModelIsVisible();
}

namespace nimbvisit {
namespace {

// Hands every custom render mesh instance of the object to emit (owner, mesh, instance material,
// instance transform). False when the object has no custom render meshes: the caller then
// visits it as a plain object.
template <class Emit>
bool forEachCustomRenderMesh(const CRhinoObject* object, ON::mesh_type meshType,
                             const CRhRdkObjectAncestry& ancestry, const CRhinoDoc* document, Emit emit) {
  if (!object->HasCustomRenderMeshes(meshType, nullptr, nullptr, nullptr, nullptr)) return false;
  const CDisplayPipelineAttributes* attributes =
      CRhinoDisplayAttrsMgr::FindDisplayAttrs(ON_StandardDisplayModeId::Rendered);
  auto result = object->RenderMeshes(meshType, nullptr, &ancestry, nullptr, nullptr, attributes, nullptr);
  if (!result || result->InstanceCount() == 0) return false;
  for (const RhRdk::CustomRenderMeshes::IInstance* instance : *result) {
    if (instance == nullptr) continue;
    const CRhinoObject* owner = document ? document->LookupObject(instance->ObjectId()) : nullptr;
    std::shared_ptr<const ON_Mesh> mesh = instance->Mesh();
    if (owner == nullptr || !mesh) continue;
    emit(*owner, std::move(mesh), instance->Material(), instance->InstanceTransform());
  }
  return true;
}

}  // namespace
}  // namespace nimbvisit

void NimbRhVisitor::visitObject(const CRhinoObject* object) {
  if (object == nullptr) return;
  bool custom = nimbvisit::forEachCustomRenderMesh(
      object, meshType, makeAncestry(), document,
      [&](const CRhinoObject& owner, std::shared_ptr<const ON_Mesh> mesh, const CRhRdkMaterial* instanceMaterial,
          const ON_Xform& instanceXform) {
        const CRhRdkMaterial* material = resolveMaterial(&owner, instanceMaterial);
        callback(owner, *mesh, material, nimbvisit::worldTransform(transformStack) * instanceXform);
      });
  if (!custom) visitPlainObject(object);
}

void NimbRhVisitorV2::visitObject(const CRhinoObject* object) {
  if (object == nullptr) return;
  bool custom = nimbvisit::forEachCustomRenderMesh(
      object, meshType, makeAncestry(), document,
      [&](const CRhinoObject& owner, std::shared_ptr<const ON_Mesh> mesh, const CRhRdkMaterial* instanceMaterial,
          const ON_Xform& instanceXform) {
        const CRhRdkMaterial* material = resolveMaterial(&owner, instanceMaterial);
        MaterialIdentifier id;
        if (material != nullptr) id = {MaterialIdentifier::kMaterial, material};
        callback(owner, ON_MeshWrapper(std::move(mesh)), id, nimbvisit::worldTransform(transformStack) * instanceXform);
      });
  if (!custom) visitPlainObject(object);
}
