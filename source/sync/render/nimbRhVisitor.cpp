// The parts of the scene visitors that both Rhino builds share.
#include "nimbRhVisitor.h"

#include "documentReadGate.h"

// --- Helpers ---

const CRhRdkMaterial* NimbRhinoMtlHelperLiveSync::defaultMaterial() const {
  // A visitor or builder made without a document has no default material, and every caller falls
  // back to null.
  if (document == nullptr) return nullptr;
  // The material table's default is looked up by its RDK instance id; the dynamic_cast yields null
  // when the content found is not a material.
  ON_UUID id = RhRdkMaterialInstanceId(*document, document->MaterialTable().DefaultMaterial());
  return dynamic_cast<const CRhRdkMaterial*>(RhRdkFindContentInstance(document, id));
}

const ON_Mesh* ON_MeshWrapper::sourceMesh() const {
  // The source holds either a borrowed pointer or a shared mesh; when it is not the borrowed form
  // it must hold the shared one, so std::get cannot fail for a wrapper of these two forms.
  if (const auto* borrowed = std::get_if<const ON_Mesh*>(&source)) return *borrowed;
  return std::get<std::shared_ptr<const ON_Mesh>>(source).get();
}

ON_Mesh* ON_MeshWrapper::editableMesh() {
  // The copy is made once and kept, so later calls (sendMesh takes it when the normals do not
  // match the vertices) return the same mesh and keep any texture mapping already applied to it.
  if (!editable) {
    // The source may be the document's own mesh, read by other workers at the same time: copy it.
    const ON_Mesh* from = sourceMesh();
    // A wrapper without a source gets an empty mesh rather than null, so callers can read
    // VertexCount and m_F straight away.
    editable = from ? std::make_shared<ON_Mesh>(*from) : std::make_shared<ON_Mesh>();
    // The copy holds triangles only; the source mesh keeps its quads.
    editable->ConvertQuadsToTriangles();
  }
  return editable.get();
}

namespace {

// At most this many layers above a layer are looked at: a parent chain that comes back to itself
// (a damaged layer table) must not hang the walk.
constexpr int kMaxLayerDepth = 1000;

bool isBelow(const CRhinoLayer& layer, const CRhinoLayer& ancestor) {
  const CRhinoLayer* parent = layer.ParentLayer();
  // The layer itself does not count as its own ancestor: the walk starts at its parent. For C
  // under B under A, isBelow(C, A) matches on the second step.
  for (int depth = 0; parent != nullptr && depth < kMaxLayerDepth; ++depth, parent = parent->ParentLayer()) {
    // Layers are matched by id, not by address.
    if (parent->Id() == ancestor.Id()) return true;
  }
  return false;
}

}  // namespace

bool parentLayersOn(const CRhinoLayer& layer) {
  const CRhinoLayer* parent = layer.ParentLayer();
  // Only the parents are checked, not the layer itself; a top-level layer answers true, and a
  // chain deeper than kMaxLayerDepth is taken as on past that depth.
  for (int depth = 0; parent != nullptr && depth < kMaxLayerDepth; ++depth, parent = parent->ParentLayer()) {
    if (!parent->IsVisible()) return false;
  }
  return true;
}

std::vector<int> layerAndSublayers(const CRhinoLayerTable& table, int index) {
  // The given layer comes first, then every layer below it at any depth in table order; index must
  // be a valid layer index. Each layer's parent chain is walked, so the cost is the layer count
  // times the nesting depth.
  std::vector<int> layers{index};
  const CRhinoLayer& top = table[index];
  for (int i = 0; i < table.LayerCount(); ++i) {
    if (i != index && isBelow(table[i], top)) layers.push_back(i);
  }
  return layers;
}

namespace nimbvisit {

ON_Xform worldTransform(const std::deque<ON_Xform>& stack) {
  ON_Xform world(1.0);
  // Walking from the innermost entry and multiplying on the left gives front * ... * back: for a
  // stack [A, B], world = A * B, so a point is moved by B first, then by A. An empty stack gives
  // the identity.
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) world = (*it) * world;
  return world;
}

ON_3dmObjectAttributes effectiveAttributes(const CRhinoObject* object, const CRhinoDoc* document) {
  ON_3dmObjectAttributes attributes;
  // The given document is preferred to the object's own; object must not be null.
  const CRhinoDoc* doc = document ? document : object->Document();
  // An object that is a reference on a reference layer takes the document's default attributes.
  // Without a document it keeps its own attributes even then.
  if (object->IsReference() && object->ObjectLayer().IsReference() && doc != nullptr) {
    doc->GetDefaultObjectAttributes(attributes);
  } else {
    attributes = object->Attributes();
  }
  return attributes;
}

ON_SimpleArray<const ON_Mesh*> getOrCreateMeshes(const CRhinoObject* object, ON::mesh_type meshType) {
  ON_SimpleArray<const ON_Mesh*> meshes;
  object->GetMeshes(meshType, meshes);
  // Meshes already made for the requested type are returned as they are, with nothing created.
  if (meshes.Count() > 0) return meshes;
  // Otherwise render, analysis and preview meshes are created in that order with the object's
  // render-mesh parameters, and the first type that yields meshes is returned, which may not be
  // the type asked for.
  for (ON::mesh_type type : {ON::mesh_type::render_mesh, ON::mesh_type::analysis_mesh, ON::mesh_type::preview_mesh}) {
    ON_MeshParameters parameters;
    parameters = object->GetRenderMeshParameters();
    object->CreateMeshes(type, parameters, false);
    if (object->GetMeshes(type, meshes) > 0) return meshes;
  }
  // No type gave meshes: an empty array is returned.
  meshes.Empty();
  return meshes;
}

const CRhRdkMaterial* objectMaterial(const CRhinoObject* object) {
  // The empty component index asks for the material of the whole object, for the default renderer.
  return object->ObjectRdkMaterial(ON_COMPONENT_INDEX(), RhinoDefaultRendererId(), nullptr);
}

}  // namespace nimbvisit

namespace {

// The material of mesh i: the first material component with that index, else the object's.
const CRhRdkMaterial* meshMaterial(const CRhinoObject* object, const CRhRdkMaterial* base,
                                   const ON_SimpleArray<ON_COMPONENT_INDEX>& components, int i) {
  for (const ON_COMPONENT_INDEX& ci : components) {
    // Only the first component with index i decides; if it has no material of its own the object's
    // material is used, and later components with the same index are never read.
    if (ci.m_index != i) continue;
    const CRhRdkMaterial* own = object->ObjectRdkMaterial(ci, RhinoDefaultRendererId(), nullptr);
    return own ? own : base;
  }
  return base;
}

// Hands each render mesh of the object to emit with the material its component carries (before
// the from-parent walk).
template <class Emit>
void forEachMeshWithMaterial(const CRhinoObject* object, const ON_SimpleArray<const ON_Mesh*>& meshes, Emit emit) {
  const CRhRdkMaterial* base = nimbvisit::objectMaterial(object);
  ON_SimpleArray<ON_COMPONENT_INDEX> components;
  // Components are read only for an object with sub-object materials; otherwise every mesh gets
  // the object's material.
  if (object->HasSubObjectMaterials()) object->GetSubObjectMaterialComponents(components);
  for (int i = 0; i < meshes.Count(); ++i) emit(meshes[i], meshMaterial(object, base, components, i));
}

}  // namespace

namespace nimbvisit {
namespace {

// What a reference decides for the walk: its own material (from object) or its layer's.
const CRhRdkMaterial* referenceDecides(const ON_3dmObjectAttributes& a, const CRhinoObject* reference,
                                       const CRhinoDoc* document) {
  // The walk's caller has already passed over from-parent entries, so any source other than from
  // object is read as the layer's material.
  if (a.MaterialSource() == ON::object_material_source::material_from_object) {
    return reference->ObjectRdkMaterial(ON_COMPONENT_INDEX(), RhinoDefaultRendererId(), nullptr);
  }
  const CRhinoDoc* doc = document ? document : reference->Document();
  // a.m_layer_index must be valid in the layer table; without a document the answer is null and
  // the caller falls back.
  return doc ? doc->LayerTable()[a.m_layer_index].LayerRdkMaterial() : nullptr;
}

bool walkApplies(const ON_3dmObjectAttributes& a, const CRhinoObject* object, bool stackEmpty) {
  // All three must hold: the object asks for its parent's material, has no per-component
  // materials, and the walk is inside at least one entry.
  return a.MaterialSource() == ON::object_material_source::material_from_parent && !object->HasSubObjectMaterials() &&
         !stackEmpty;
}

// An entry from layer inside the walk: in the deliverables where it defers, the walk goes
// straight on to the outermost entry, which decides by its own source.
bool defersToOutermost(const ON_3dmObjectAttributes& a, bool outermost) {
  // The outermost entry never defers. From-parent entries do not reach this test, so in practice
  // it is a from-layer entry in a deliverable where the build-wide switch is set.
  return !outermost && a.MaterialSource() != ON::object_material_source::material_from_object &&
         layerSourceDefersToOutermost();
}

}  // namespace
}  // namespace nimbvisit

// --- NimbRhVisitor ---

NimbRhVisitor::NimbRhVisitor(ON::mesh_type meshType, CRhinoDoc* document)
    : materialHelper(std::make_shared<NimbRhinoMtlHelperLiveSync>(document)), meshType(meshType), document(document) {}

ON_3dmObjectAttributes NimbRhVisitor::effectiveAttributes(const CRhinoObject* object) const {
  return nimbvisit::effectiveAttributes(object, document);
}

CRhRdkObjectAncestry NimbRhVisitor::makeAncestry() const {
  ON_SimpleArray<const CRhinoInstanceObject*> references;
  for (const CRhinoInstanceObject* r : instanceStack) references.Append(r);
  return CRhRdkObjectAncestry(references);
}

ON_SimpleArray<const ON_Mesh*> NimbRhVisitor::getOrCreateMeshes(const CRhinoObject* object) const {
  return nimbvisit::getOrCreateMeshes(object, meshType);
}

const CRhRdkMaterial* NimbRhVisitor::resolveMaterial(const CRhinoObject* object, const CRhRdkMaterial* m) {
  // The fallback is the mesh's own material, else the document's default, which may itself be
  // null.
  auto fallback = [&] { return m ? m : materialHelper->defaultMaterial(); };
  if (!nimbvisit::walkApplies(effectiveAttributes(object), object, instanceStack.empty())) return fallback();
  const CRhRdkMaterial* decided = nullptr;
  // Entries are walked from the innermost (back) to the outermost (front).
  for (std::size_t k = instanceStack.size(); k-- > 0;) {
    const CRhinoInstanceObject* r = instanceStack[k];
    // Outermost is judged by pointer equality with the front reference.
    const bool outermost = r == instanceStack.front();
    if (outermost) outermostInstanceReached = true;
    ON_3dmObjectAttributes a = effectiveAttributes(r);
    // A reference that also takes its parent's material passes the decision outward; if every
    // entry does, decided stays null and the fallback is used.
    if (a.MaterialSource() == ON::object_material_source::material_from_parent) continue;
    if (nimbvisit::defersToOutermost(a, outermost)) {
      // The loop test decrements k before the body: from k = 1 the next turn runs with k = 0, the
      // front. With three entries, a deferral at k = 2 skips k = 1 entirely.
      k = 1;  // the next turn takes the outermost entry
      continue;
    }
    // A decision that turns out null (no material or no document) still ends the walk and leads to
    // the fallback.
    decided = nimbvisit::referenceDecides(a, r, document);
    break;
  }
  return decided ? decided : fallback();
}

void NimbRhVisitor::getMeshes(const CRhinoObject* object) {
  // Only makes sure the meshes exist; the array is discarded.
  if (object != nullptr) getOrCreateMeshes(object);
}

void NimbRhVisitor::visitPlainObject(const CRhinoObject* object) {
  if (object == nullptr) return;
  forEachMeshWithMaterial(object, getOrCreateMeshes(object), [&](const ON_Mesh* mesh, const CRhRdkMaterial* m) {
    // The world transform is rebuilt from the stack for each mesh.
    callback(*object, *mesh, resolveMaterial(object, m), nimbvisit::worldTransform(transformStack));
  });
}

void NimbRhVisitor::visitInstance(const CRhinoInstanceObject* reference) {
  if (reference == nullptr) return;
  const ON_Xform xform = reference->InstanceXform();
  const CRhinoInstanceDefinition* definition = reference->InstanceDefinition();
  // A reference without a definition is skipped before anything is pushed, so the two stacks stay
  // the same length.
  if (definition == nullptr) return;
  // Pushed together and popped in reverse, so resolveMaterial and worldTransform see matching
  // entries while the definition is visited.
  transformStack.push_back(xform);
  instanceStack.push_back(reference);
  visitDefinition(definition);
  instanceStack.pop_back();
  transformStack.pop_back();
}

void NimbRhVisitor::visitDefinition(const CRhinoInstanceDefinition* definition) {
  if (definition == nullptr) return;
  for (int i = 0; i < definition->ObjectCount(); ++i) {
    const CRhinoObject* o = definition->Object(i);
    // Null members and members that definitionMemberVisible rejects are skipped.
    if (o == nullptr || !nimbvisit::definitionMemberVisible(o)) continue;
    if (nimbvisit::visitAsInstance(o, meshType)) {
      visitInstance(CRhinoInstanceObject::Cast(o));
    } else {
      visitObject(o);
    }
  }
}

// --- NimbRhVisitorV2 ---

NimbRhVisitorV2::NimbRhVisitorV2(ON::mesh_type meshType, CRhinoDoc* document)
    : materialHelper(std::make_shared<NimbRhinoMtlHelperLiveSync>(document)), meshType(meshType), document(document) {}

ON_3dmObjectAttributes NimbRhVisitorV2::effectiveAttributes(const CRhinoObject* object) const {
  return nimbvisit::effectiveAttributes(object, document);
}

CRhRdkObjectAncestry NimbRhVisitorV2::makeAncestry() const {
  ON_SimpleArray<const CRhinoInstanceObject*> references;
  for (const AncestorEntry& e : ancestorStack) {
    // Definition entries are dropped; the references stay in order, outermost first.
    if (e.kind == AncestorEntry::kReference) references.Append(CRhinoInstanceObject::Cast(e.reference));
  }
  return CRhRdkObjectAncestry(references);
}

ON_SimpleArray<const ON_Mesh*> NimbRhVisitorV2::getOrCreateMeshes(const CRhinoObject* object) const {
  return nimbvisit::getOrCreateMeshes(object, meshType);
}

const CRhRdkMaterial* NimbRhVisitorV2::resolveMaterial(const CRhinoObject* object, const CRhRdkMaterial* m) {
  auto fallback = [&] { return m ? m : materialHelper->defaultMaterial(); };
  if (!nimbvisit::walkApplies(effectiveAttributes(object), object, ancestorStack.empty())) return fallback();
  const CRhRdkMaterial* decided = nullptr;
  for (std::size_t k = ancestorStack.size(); k-- > 0;) {
    const AncestorEntry& e = ancestorStack[k];
    // Here outermost is the entry at index 0, which may be a definition visited on its own.
    const bool outermost = k == 0;
    if (outermost) outermostInstanceReached = true;
    if (e.kind == AncestorEntry::kDefinition) {
      // A definition visited on its own is the outermost item: the receiver decides. A definition
      // inside a reference only says which definition the walk is in; the reference around it decides.
      if (outermost) return nullptr;
      continue;
    }
    ON_3dmObjectAttributes a = effectiveAttributes(e.reference);
    if (a.MaterialSource() == ON::object_material_source::material_from_parent) continue;
    if (nimbvisit::defersToOutermost(a, outermost)) {
      // The next turn takes index 0. If that entry is a definition visited on its own, the walk
      // then returns null as above.
      k = 1;  // the next turn takes the outermost entry
      continue;
    }
    decided = nimbvisit::referenceDecides(a, e.reference, document);
    break;
  }
  return decided ? decided : fallback();
}

void NimbRhVisitorV2::getMeshes(const CRhinoObject* object) {
  if (object != nullptr) getOrCreateMeshes(object);
}

void NimbRhVisitorV2::visitPlainObject(const CRhinoObject* object) {
  if (object == nullptr) return;
  forEachMeshWithMaterial(object, getOrCreateMeshes(object), [&](const ON_Mesh* mesh, const CRhRdkMaterial* m) {
    const CRhRdkMaterial* material = resolveMaterial(object, m);
    MaterialIdentifier id;
    // A null material leaves the identifier default-constructed.
    if (material != nullptr) id = {MaterialIdentifier::kMaterial, material};
    // The mesh goes out in a wrapper, so a receiver that must change it works on the wrapper's
    // editable copy and not on the object's mesh.
    callback(*object, ON_MeshWrapper(mesh), id, nimbvisit::worldTransform(transformStack));
  });
}

void NimbRhVisitorV2::visitInstance(const CRhinoInstanceObject* reference) {
  if (reference == nullptr) return;
  enterReference(reference, reference->InstanceDefinition());
}

void NimbRhVisitorV2::enterReference(const CRhinoInstanceObject* reference,
                                     const CRhinoInstanceDefinition* definition) {
  // The definition is the one passed in: a prepared member's placed definition or the reference's
  // own.
  if (definition == nullptr) return;
  // Each reference adds two ancestor entries (its own, then the definition's from visitDefinition)
  // but only one transform.
  ancestorStack.push_back({AncestorEntry::kReference, reference, nullptr});
  transformStack.push_back(reference->InstanceXform());
  visitDefinition(definition);
  transformStack.pop_back();
  ancestorStack.pop_back();
}

void NimbRhVisitorV2::visitDefinition(const CRhinoInstanceDefinition* definition) {
  if (definition == nullptr) return;
  ancestorStack.push_back({AncestorEntry::kDefinition, nullptr, definition});
  if (memberLists != nullptr) {
    // The members as the walk was sized: the document's own list may be replaced meanwhile.
    if (const std::vector<BlockMember>* members = memberLists->find(*definition)) {
      for (const BlockMember& member : *members) {
        // A walk on a worker lets a pump of the user-interface thread through between two members.
        DocumentReadGate::checkpoint();
        if (member.placed != nullptr) {
          // A member with a placed definition is entered as a reference to that definition.
          enterReference(CRhinoInstanceObject::Cast(member.object), member.placed);
        } else {
          visitObject(member.object);
        }
      }
    }
  } else {
    for (int i = 0; i < definition->ObjectCount(); ++i) {
      const CRhinoObject* o = definition->Object(i);
      // Without prepared lists the document's own members are read, filtered by the sync
      // visibility rule rather than definitionMemberVisible.
      if (o == nullptr || !nimbvisit::syncDefinitionMemberVisible(o)) continue;
      if (nimbvisit::visitAsInstance(o, meshType)) {
        visitInstance(CRhinoInstanceObject::Cast(o));
      } else {
        visitObject(o);
      }
    }
  }
  // The definition entry is popped last, after all members, to match its push.
  ancestorStack.pop_back();
}

const std::vector<BlockMember>* BlockMemberLists::find(const CRhinoInstanceDefinition& definition) const {
  // The lists are keyed by the definition's address, so only the same definition object matches.
  auto found = lists.find(&definition);
  return found == lists.end() ? nullptr : &found->second;
}
