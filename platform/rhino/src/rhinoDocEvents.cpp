// Document edits that raise events: object delete, undelete, purge and attribute changes; table
// modifications; the look-ups the event handlers use.
#include <algorithm>

#include "rhinoDocContents.h"
#include "rhinoEventDispatch.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace {
// An object belongs to a document when its own Document() returns it; null objects belong to none.
bool ownedBy(const CRhinoDoc* doc, const CRhinoObject* object) {
  return object != nullptr && object->Document() == doc;
}
}  // namespace

bool CRhinoDoc::DeleteObject(CRhinoObject* object) {
  win32host::requireUiThread("CRhinoDoc::DeleteObject");
  // Deleting an already deleted object fails with no event; the flag is set before watchers hear
  // of it.
  if (!ownedBy(this, object) || object->IsDeleted()) return false;
  object->SetDeleted(true);
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnDeleteObject(*this, *object); });
  return true;
}

bool CRhinoDoc::UndeleteObject(CRhinoObject* object) {
  win32host::requireUiThread("CRhinoDoc::UndeleteObject");
  if (!ownedBy(this, object) || !object->IsDeleted()) return false;
  object->SetDeleted(false);
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnUnDeleteObject(*this, *object); });
  return true;
}

bool CRhinoDoc::PurgeObject(CRhinoObject* object) {
  win32host::requireUiThread("CRhinoDoc::PurgeObject");
  if (!ownedBy(this, object)) return false;
  // Watchers are told before the object is removed, while it still exists; erasing its owner
  // destroys it, so the caller's pointer is invalid after a true return.
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnPurgeObject(*this, *object); });
  auto& objects = m_contents->objects;
  auto it = std::find_if(objects.begin(), objects.end(), [object](const auto& o) { return o.get() == object; });
  if (it == objects.end()) return false;
  m_contents->byId.erase(object->Id());
  objects.erase(it);
  return true;
}

bool CRhinoDoc::ModifyObjectAttributes(CRhinoObject* object, const ON_3dmObjectAttributes& attributes) {
  win32host::requireUiThread("CRhinoDoc::ModifyObjectAttributes");
  if (!ownedBy(this, object)) return false;
  // The old attributes are copied first so watchers receive the values before the change.
  const CRhinoObjectAttributes old(object->Attributes());
  ON_3dmObjectAttributes& now = object->AttributesForEditing();
  const ON_UUID id = now.m_uuid;
  now = attributes;
  now.m_uuid = id;  // the id is not an attribute one can change
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnModifyObjectAttributes(*this, *object, old); });
  return true;
}

int CRhinoDoc::LookupObject(const CRhinoLayer& layer, ON_SimpleArray<CRhinoObject*>& objects) const {
  objects.Empty();
  for (const auto& o : m_contents->objects) {
    // Deleted objects are excluded; matching uses the layer index alone.
    if (!o->IsDeleted() && o->Attributes().m_layer_index == layer.Index()) objects.Append(o.get());
  }
  return objects.Count();
}

int CRhinoDoc::LookupObject(const CRhinoMaterial& material, ON_SimpleArray<CRhinoObject*>& objects) const {
  objects.Empty();
  // A material with a negative index matches nothing and leaves the array empty.
  if (material.Index() < 0) return 0;
  for (const auto& o : m_contents->objects) {
    if (o->IsDeleted()) continue;
    const ON_3dmObjectAttributes& a = o->Attributes();
    const bool fromLayer = a.MaterialSource() == ON::object_material_source::material_from_layer;
    // Objects whose material comes from their layer are matched through that layer's render
    // material index.
    const int index = fromLayer ? LayerTable()[a.m_layer_index].RenderMaterialIndex() : a.m_material_index;
    if (index == material.Index()) objects.Append(o.get());
  }
  return objects.Count();
}

bool CRhinoLayerTable::ModifyLayer(const ON_Layer& layer, int index) {
  win32host::requireUiThread("CRhinoLayerTable::ModifyLayer");
  CRhinoLayer* target = LayerForEditing(index);
  if (target == nullptr) return false;
  const ON_Layer old = *target;
  static_cast<ON_Layer&>(*target) = layer;
  // Index and id are restored from the old layer, so overwriting content keeps the layer's
  // identity; watchers get the old copy.
  target->SetIndex(old.Index());
  target->SetId(old.Id());
  // Tables not attached to a document change without raising events.
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.LayerTableEvent(CRhinoEventWatcher::layer_modified, *this, index, &old); });
  }
  return true;
}

bool CRhinoMaterialTable::ModifyMaterial(const ON_Material& material, int index) {
  win32host::requireUiThread("CRhinoMaterialTable::ModifyMaterial");
  if (index < 0 || index >= MaterialCount()) return false;
  static_cast<ON_Material&>(m_materials[index]) = material;
  // The new material's own index is overwritten so it matches its slot.
  m_materials[index].SetIndex(index);
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.MaterialTableEvent(CRhinoEventWatcher::material_modified, *this, index); });
  }
  return true;
}

bool CRhinoTextureMappingTable::ModifyTextureMapping(const ON_TextureMapping& mapping, int index) {
  win32host::requireUiThread("CRhinoTextureMappingTable::ModifyTextureMapping");
  if (index < 0 || index >= TextureMappingCount()) return false;
  const ON_UUID id = m_mappings[index].Id();
  m_mappings[index] = mapping;
  // The slot keeps its previous id whatever id the incoming mapping carries.
  m_mappings[index].SetId(id);
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.TextureMappingTableEvent(CRhinoEventWatcher::tm_modified, *this, index); });
  }
  return true;
}

namespace {
// Always returns true, so a definition edit that got past its checks reports success whether or
// not an event was raised.
template <class Raise>
bool raiseDefinitionEvent(CRhinoDoc* doc, Raise raise) {
  if (doc != nullptr) rhinoevents::raise(raise);
  return true;
}
}  // namespace

bool CRhinoInstanceDefinitionTable::DeleteInstanceDefinition(int index) {
  win32host::requireUiThread("CRhinoInstanceDefinitionTable::DeleteInstanceDefinition");
  CRhinoInstanceDefinition* d = DefinitionForEditing(index);
  if (d == nullptr || d->IsDeleted()) return false;
  d->SetDeleted(true);
  return raiseDefinitionEvent(m_doc, [&](CRhinoEventWatcher& w) {
    w.InstanceDefinitionTableEvent(CRhinoEventWatcher::idef_deleted, *this, index, d);
  });
}

bool CRhinoInstanceDefinitionTable::UndeleteInstanceDefinition(int index) {
  win32host::requireUiThread("CRhinoInstanceDefinitionTable::UndeleteInstanceDefinition");
  CRhinoInstanceDefinition* d = DefinitionForEditing(index);
  if (d == nullptr || !d->IsDeleted()) return false;
  d->SetDeleted(false);
  return raiseDefinitionEvent(m_doc, [&](CRhinoEventWatcher& w) {
    w.InstanceDefinitionTableEvent(CRhinoEventWatcher::idef_undeleted, *this, index, nullptr);
  });
}

bool CRhinoInstanceDefinitionTable::ModifyInstanceDefinition(int index) {
  win32host::requireUiThread("CRhinoInstanceDefinitionTable::ModifyInstanceDefinition");
  // Only the index is checked and the definition is not changed; the call just tells watchers it
  // was modified.
  if (DefinitionForEditing(index) == nullptr) return false;
  return raiseDefinitionEvent(m_doc, [&](CRhinoEventWatcher& w) {
    w.InstanceDefinitionTableEvent(CRhinoEventWatcher::idef_modified, *this, index, nullptr);
  });
}

bool CRhinoInstanceDefinition::InUse(int whereToLook) const {
  if (m_doc == nullptr || m_deleted) return false;
  for (int i = 0; i < m_doc->ObjectCount(); ++i) {
    const auto* ref = CRhinoInstanceObject::Cast(m_doc->ObjectAt(i));
    if (ref == nullptr || ref->IsDeleted() || ref->InstanceDefinitionId() != m_id) continue;
    const bool nested = ref->IsInstanceDefinitionGeometry();
    // whereToLook 0 counts any live reference, 1 only top-level ones, 2 only those nested in
    // definitions; other values never match.
    if (whereToLook == 0 || (whereToLook == 1 && !nested) || (whereToLook == 2 && nested)) return true;
  }
  return false;
}

bool CRhinoInstanceDefinition::UsesLayer(int layerIndex) const {
  // Only the definition's own objects are checked; references to other definitions inside it are
  // not followed.
  for (int i = 0; i < ObjectCount(); ++i) {
    const CRhinoObject* o = Object(i);
    if (o != nullptr && o->Attributes().m_layer_index == layerIndex) return true;
  }
  return false;
}
