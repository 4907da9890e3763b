// The Rhino 8 parts of the scene visitors: custom render meshes, the block-definition member
// filter and the from-parent material walk.
#include "nimbRhVisitor.h"

namespace nimbvisit {

// True only when all four hold: the object's layer is visible and visible in the model, the object
// itself is visible, and its space is anything but no_space.
bool definitionMemberVisible(const CRhinoObject* o) {
  const CRhinoLayer& layer = o->ObjectLayer();
  return layer.IsVisible() && layer.ModelIsVisible() && o->IsVisible() &&
         o->Attributes().m_space != ON::active_space::no_space;
}

// A block reference is walked as an instance only when it has no custom render meshes of this mesh
// type; one that has them goes through the custom-mesh path instead.
bool visitAsInstance(const CRhinoObject* o, ON::mesh_type meshType) {
  return CRhinoInstanceObject::Cast(o) != nullptr &&
         !o->HasCustomRenderMeshes(meshType, nullptr, nullptr, nullptr, nullptr);
}

namespace {

// What a reference decides for the walk: its own material (from object) or its layer's.
const CRhRdkMaterial* referenceDecides(const ON_3dmObjectAttributes& a, const CRhinoObject* reference,
                                       const CRhinoDoc* document) {
  if (a.MaterialSource() == ON::object_material_source::material_from_object) {
    // An empty component index asks for the whole reference's material, as the default renderer
    // sees it.
    return reference->ObjectRdkMaterial(ON_COMPONENT_INDEX(), RhinoDefaultRendererId(), nullptr);
  }
  // Without a given document the reference's own is used; with neither, null comes back and the
  // caller falls back.
  const CRhinoDoc* doc = document ? document : reference->Document();
  return doc ? doc->LayerTable()[a.m_layer_index].LayerRdkMaterial() : nullptr;
}

// The walk is needed only for a from-parent object without sub-object materials that sits inside
// at least one reference.
bool walkApplies(const ON_3dmObjectAttributes& a, const CRhinoObject* object, bool stackEmpty) {
  return a.MaterialSource() == ON::object_material_source::material_from_parent && !object->HasSubObjectMaterials() &&
         !stackEmpty;
}

}  // namespace
}  // namespace nimbvisit

const CRhRdkMaterial* NimbRhVisitor::resolveMaterial(const CRhinoObject* object, const CRhRdkMaterial* m) {
  // The instance's own material when there is one, else the helper's default.
  auto fallback = [&] { return m ? m : materialHelper->defaultMaterial(); };
  if (!nimbvisit::walkApplies(effectiveAttributes(object), object, instanceStack.empty())) return fallback();
  const CRhRdkMaterial* decided = nullptr;
  // Walks from the innermost reference outward, skipping those that also take from parent.
  // Example: with stack [A (layer), B (from parent)], B is skipped and A's layer material decides.
  for (auto it = instanceStack.rbegin(); it != instanceStack.rend(); ++it) {
    const CRhinoInstanceObject* r = *it;
    // Set whenever the walk reaches the outermost reference, whether or not that reference
    // decides.
    if (r == instanceStack.front()) outermostInstanceReached = true;
    ON_3dmObjectAttributes a = effectiveAttributes(r);
    if (a.MaterialSource() == ON::object_material_source::material_from_parent) continue;
    decided = nimbvisit::referenceDecides(a, r, document);
    break;
  }
  return decided ? decided : fallback();
}

const CRhRdkMaterial* NimbRhVisitorV2::resolveMaterial(const CRhinoObject* object, const CRhRdkMaterial* m) {
  auto fallback = [&] { return m ? m : materialHelper->defaultMaterial(); };
  if (!nimbvisit::walkApplies(effectiveAttributes(object), object, ancestorStack.empty())) return fallback();
  const CRhRdkMaterial* decided = nullptr;
  // Counts k from size-1 down to 0; the empty case already returned above.
  for (std::size_t k = ancestorStack.size(); k-- > 0;) {
    const AncestorEntry& e = ancestorStack[k];
    bool outermost = k == 0;
    if (outermost) outermostInstanceReached = true;
    // A definition entry never decides. At index 0 it returns null; anywhere else the walk moves
    // on to the next entry.
    if (e.kind == AncestorEntry::kDefinition) {
      // A definition visited on its own is the outermost item: the receiver decides. A definition
      // inside a reference only says which definition the walk is in; the reference around it decides.
      if (outermost) return nullptr;
      continue;
    }
    ON_3dmObjectAttributes a = effectiveAttributes(e.reference);
    if (a.MaterialSource() == ON::object_material_source::material_from_parent) continue;
    decided = nimbvisit::referenceDecides(a, e.reference, document);
    break;
  }
  return decided ? decided : fallback();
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
  // The meshes are requested as the Rendered display mode would show them.
  const CDisplayPipelineAttributes* attributes =
      CRhinoDisplayAttrsMgr::FindDisplayAttrs(ON_StandardDisplayModeId::Rendered);
  auto result = object->RenderMeshes(meshType, nullptr, &ancestry, nullptr, nullptr, attributes, nullptr);
  // An empty result also answers false, so the object is then visited as a plain object.
  if (!result || result->InstanceCount() == 0) return false;
  for (const RhRdk::CustomRenderMeshes::IInstance* instance : *result) {
    if (instance == nullptr) continue;
    // An instance whose owner cannot be found (no document, or an unknown id) or that has no mesh
    // is skipped. The function still answers true.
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
        // The instance's own transform is composed inside the world transform of the references
        // around it.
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
        // A null material leaves the identifier default-constructed.
        if (material != nullptr) id = {MaterialIdentifier::kMaterial, material};
        callback(owner, ON_MeshWrapper(std::move(mesh)), id, nimbvisit::worldTransform(transformStack) * instanceXform);
      });
  if (!custom) visitPlainObject(object);
}
