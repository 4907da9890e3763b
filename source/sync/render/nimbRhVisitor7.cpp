// The Rhino 7 parts of the scene visitors. Rhino 7 asks the RDK's custom render mesh manager for
// an object's custom meshes (in the active view, for the default renderer) and reads them from a
// container with one owner and one instance transform; a block definition's objects are filtered
// without the layer's model visibility (live sync asks the layers above instead, the export does
// not), and every reference in a definition is walked as a reference; a material from layer met
// inside the walk defers to the outermost reference.
#include <memory>

#include "nimbRhVisitor.h"
#include "uiThread.h"

namespace nimbvisit {

bool definitionMemberVisible(const CRhinoObject* o) {
  return o->ObjectLayer().IsVisible() && o->IsVisible() && o->Attributes().m_space != ON::active_space::no_space;
}

// Rhino hides what lies below a layer that is off, block content included; live sync shows block
// content as it shows objects (isVisibleForSync), the export keeps the rule above.
bool syncDefinitionMemberVisible(const CRhinoObject* o) {
  return definitionMemberVisible(o) && parentLayersOn(o->ObjectLayer());
}

bool visitAsInstance(const CRhinoObject* o, ON::mesh_type) { return CRhinoInstanceObject::Cast(o) != nullptr; }

bool layerSourceDefersToOutermost() { return true; }

namespace {

// The viewport the custom meshes are asked for: the active view's. None when Rhino has no active
// view; the caller then answers as for an object without custom meshes.
const ON_Viewport* activeViewport() {
  const CRhinoView* view = RhinoApp().ActiveView();
  return view != nullptr ? &view->Viewport().VP() : nullptr;
}

// The object's custom meshes as the manager fills them; null or empty when it has none.
std::shared_ptr<CRhRdkCustomRenderMeshes> customMeshes(const CRhinoObject* object, const CRhinoDoc* document) {
  const CRhinoDoc* doc = document != nullptr ? document : object->Document();
  const ON_Viewport* viewport = activeViewport();
  if (doc == nullptr || viewport == nullptr) return nullptr;
  const CDisplayPipelineAttributes* attributes =
      CRhinoDisplayAttrsMgr::FindDisplayAttrs(ON_StandardDisplayModeId::Rendered);
  auto meshes = std::make_shared<CRhRdkCustomRenderMeshes>(*object);
  RhRdkCustomRenderMeshManager().CustomMeshes(*viewport, RhinoDefaultRendererId(), *doc, *meshes, attributes, 0);
  return meshes;
}

// Hands every mesh of the container to emit with its owner, its material before the walk (its
// own, else the owner's object material) and the container's instance transform. The container
// has one owner: without one, nothing is handed on.
template <class Emit>
void forEachCustomMesh(const std::shared_ptr<CRhRdkCustomRenderMeshes>& meshes, Emit emit) {
  const CRhinoObject* owner = meshes->Object();
  if (owner == nullptr) return;
  const ON_Xform instanceXform = meshes->GetInstanceTransform();
  for (int i = 0; i < meshes->Count(); ++i) {
    const ON_Mesh* mesh = meshes->Mesh(i);
    if (mesh == nullptr) continue;
    const CRhRdkMaterial* material = meshes->Material(i);
    if (material == nullptr) material = objectMaterial(owner);
    emit(*owner, mesh, material, instanceXform);
  }
}

}  // namespace
}  // namespace nimbvisit

bool nimbvisit::hasCustomRenderMeshes(const CRhinoObject& object, ON::mesh_type, const CRhinoDoc& doc) {
  const ON_Viewport* viewport = activeViewport();
  return viewport != nullptr &&
         RhRdkCustomRenderMeshManager().HasCustomMeshes(*viewport, object, doc, RhinoDefaultRendererId(), nullptr, 0);
}

bool hasRenderContent(const CRhinoObject& object, const CRhinoDoc& doc) {
  requireUiThread(UiOperation::renderContent);
  return nimbvisit::hasCustomRenderMeshes(object, ON::mesh_type::any_mesh, doc) ||
         object.IsMeshable(ON::mesh_type::any_mesh);
}

bool isVisibleForSync(const CRhinoObject& object) {
  // Rhino hides the objects below a layer that is off; Rhino 7 has no model visibility to ask, so
  // the layers above the object's own are asked one by one.
  return object.IsVisible() && object.Attributes().m_space != ON::active_space::no_space &&
         parentLayersOn(object.ObjectLayer());
}

namespace nimbvisit {
namespace {

// visitObject of both visitors: the plain object when the manager fills no mesh, else every mesh
// of the container handed to emit with the container that owns it.
template <class Visitor, class Emit>
void visitWithCustomMeshes(Visitor& visitor, const CRhinoObject* object, Emit emit) {
  if (object == nullptr) return;
  auto meshes = customMeshes(object, visitor.document);
  if (meshes == nullptr || meshes->Count() == 0) {
    visitor.visitPlainObject(object);
    return;
  }
  forEachCustomMesh(meshes, [&](const CRhinoObject& owner, const ON_Mesh* mesh, const CRhRdkMaterial* material,
                                const ON_Xform& instanceXform) { emit(meshes, owner, mesh, material, instanceXform); });
}

}  // namespace
}  // namespace nimbvisit

void NimbRhVisitor::visitObject(const CRhinoObject* object) {
  // The visited object, not the owner, decides the material source of the walk.
  nimbvisit::visitWithCustomMeshes(*this, object,
                                   [&](const auto&, const CRhinoObject& owner, const ON_Mesh* mesh,
                                       const CRhRdkMaterial* material, const ON_Xform& instanceXform) {
                                     callback(owner, *mesh, resolveMaterial(object, material),
                                              nimbvisit::worldTransform(transformStack) * instanceXform);
                                   });
}

void NimbRhVisitorV2::visitObject(const CRhinoObject* object) {
  nimbvisit::visitWithCustomMeshes(
      *this, object,
      [&](const std::shared_ptr<CRhRdkCustomRenderMeshes>& meshes, const CRhinoObject& owner, const ON_Mesh* mesh,
          const CRhRdkMaterial* material, const ON_Xform& instanceXform) {
        const CRhRdkMaterial* resolved = resolveMaterial(object, material);
        MaterialIdentifier id;
        if (resolved != nullptr) id = {MaterialIdentifier::kMaterial, resolved};
        // The records outlive this call (bucket and block tasks send them later): each shares the
        // container, which owns the mesh.
        callback(owner, ON_MeshWrapper(std::shared_ptr<const ON_Mesh>(meshes, mesh)), id,
                 nimbvisit::worldTransform(transformStack) * instanceXform);
      });
}
