// Object copies and transforms, object replacement and the light table's edits: what Rhino's
// Move, Rotate, Scale and light commands do to a document, with the events they raise.
#include <algorithm>

#include "rhinoDocContents.h"
#include "rhinoEventDispatch.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace {

// Copies the mesh and maps every single-precision vertex through xform in double precision before
// narrowing back to float. The input mesh is never edited, so anyone still holding the shared
// original keeps the unmoved mesh.
std::shared_ptr<const ON_Mesh> transformedMesh(const ON_Mesh& mesh, const ON_Xform& xform) {
  auto out = std::make_shared<ON_Mesh>(mesh);
  for (int i = 0; i < out->m_V.Count(); ++i) {
    ON_3dPoint p = xform * ON_3dPoint(out->m_V[i]);
    out->m_V[i] = ON_3fPoint(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
  }
  // Meshes that also keep double-precision vertices get those moved too, so the two vertex lists
  // still describe the same shape.
  if (out->HasDoublePrecisionVertices()) {
    ON_3dPointArray& dv = out->DoublePrecisionVertices();
    for (int i = 0; i < dv.Count(); ++i) dv[i] = xform * dv[i];
  }
  // Normals turn with the inverse transpose, so they stay normal under any affine map.
  ON_Xform normals;
  xform.GetSurfaceNormalXform(normals);
  for (int i = 0; i < out->m_N.Count(); ++i) {
    // A scale changes the transformed normal's length, so each normal is made unit length again
    // before it is narrowed to float.
    ON_3dVector n = (normals * ON_3dVector(out->m_N[i])).UnitVector();
    out->m_N[i] = ON_3fVector(static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z));
  }
  return out;
}

}  // namespace

// Each mesh mutex is taken on its own and released before the next, so this copy never holds two
// mesh mutexes at once. The mesh lists are copied as pointers: source and copy share the same
// meshes until one of them is transformed.
void CRhinoObject::CopyObjectTo(CRhinoObject& copy) const {
  copy.m_attributes = m_attributes;
  copy.m_isIdefGeometry = m_isIdefGeometry;
  copy.m_deleted = m_deleted;
  copy.m_reference = m_reference;
  {
    std::lock_guard lock(m_meshMutex);
    copy.m_cached = m_cached;
    copy.m_creatable = m_creatable;
  }
  {
    std::lock_guard lock(copy.m_meshMutex);
    copy.noteMeshTypes();
  }
  copy.m_custom = m_custom;
  copy.m_rdkMaterial = m_rdkMaterial;
  copy.m_componentMaterials = m_componentMaterials;
}

std::unique_ptr<CRhinoObject> CRhinoObject::DuplicateRhinoObject() const {
  // Objects of unknown kinds (tests' own subclasses) copy as plain mesh objects.
  return DuplicateAs<CRhinoMeshObject>();
}

std::unique_ptr<CRhinoObject> CRhinoInstanceObject::DuplicateRhinoObject() const {
  auto copy = DuplicateAs<CRhinoInstanceObject>();
  copy->m_xform = m_xform;
  copy->m_definitionId = m_definitionId;
  return copy;
}

std::unique_ptr<CRhinoObject> CRhinoLight::DuplicateRhinoObject() const {
  auto copy = DuplicateAs<CRhinoLight>();
  copy->m_light = m_light;
  return copy;
}

// Transformed meshes replace the list entries rather than being edited in place, so a duplicate
// sharing these meshes keeps its own placement. Null entries stay null.
void CRhinoObject::TransformGeometry(const ON_Xform& xform) {
  {
    std::lock_guard lock(m_meshMutex);
    for (auto* lists : {&m_cached, &m_creatable}) {
      for (auto& [type, meshes] : *lists) {
        for (auto& mesh : meshes) {
          if (mesh) mesh = transformedMesh(*mesh, xform);
        }
      }
    }
  }
  if (m_custom) {
    // A new RenderMeshes is built rather than the shared one edited. Each instance keeps its mesh
    // and material, and xform is applied after the instance's own transform.
    auto moved = std::make_shared<RhRdk::CustomRenderMeshes::RenderMeshes>();
    for (std::size_t i = 0; i < m_custom->InstanceCount(); ++i) {
      const auto* instance = m_custom->InstanceAt(i);
      if (instance == nullptr) {
        // Null instances are kept at their index, so the positions of the instances still match
        // the old list.
        moved->instances.push_back(nullptr);
        continue;
      }
      moved->instances.push_back(std::make_shared<RhRdk::CustomRenderMeshes::Instance>(
          instance->ObjectId(), instance->Mesh(), instance->Material(), xform * instance->InstanceTransform()));
    }
    m_custom = std::move(moved);
  }
}

// Only location, direction, length and width move. The rest of m_light, its id included, is kept.
// The base version is not called, so the light's mesh lists and custom render meshes stay as they
// were.
void CRhinoLight::TransformGeometry(const ON_Xform& xform) {
  m_light.m_location = xform * m_light.m_location;
  m_light.m_direction = xform * m_light.m_direction;
  m_light.m_length = xform * m_light.m_length;
  m_light.m_width = xform * m_light.m_width;
}

// Returns null, and drops the replacement, when object is null, belongs to another document or is
// not in the contents. The replacement takes the old object's id, so byId and any lookup by id now
// find it.
CRhinoObject* CRhinoDoc::ReplaceObject(CRhinoObject* object, std::unique_ptr<CRhinoObject> replacement) {
  win32host::requireUiThread("CRhinoDoc::ReplaceObject");
  if (object == nullptr || !replacement || object->Document() != this) return nullptr;
  auto& objects = m_contents->objects;
  auto it = std::find_if(objects.begin(), objects.end(), [object](const auto& o) { return o.get() == object; });
  if (it == objects.end()) return nullptr;
  replacement->AttributesForEditing().m_uuid = object->Id();
  replacement->SetDocument(this);
  replacement->SetDeleted(false);
  CRhinoObject* added = replacement.get();
  std::unique_ptr<CRhinoObject> old = std::move(*it);
  *it = std::move(replacement);  // the new object takes the old one's place in the order
  m_contents->byId[added->Id()] = added;
  // The old object is flagged deleted and kept in replaced rather than destroyed. Pointers to it
  // held by callers and by the watchers below stay valid.
  old->SetDeleted(true);
  CRhinoObject* oldRaw = old.get();
  m_contents->replaced.push_back(std::move(old));
  // Events are raised only after the swap is complete, in the order replace, delete, add, so
  // watchers already see the new object in place.
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnReplaceObject(*this, *oldRaw, *added); });
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnDeleteObject(*this, *oldRaw); });
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnAddObject(*this, *added); });
  return added;
}

// Deleted objects are refused. The duplicate keeps the id but is a new object, so callers must use
// the returned pointer. It is null if the replacement fails.
CRhinoObject* CRhinoDoc::TransformObject(CRhinoObject* object, const ON_Xform& xform) {
  win32host::requireUiThread("CRhinoDoc::TransformObject");
  if (object == nullptr || object->Document() != this || object->IsDeleted()) return nullptr;
  std::unique_ptr<CRhinoObject> moved = object->DuplicateRhinoObject();
  moved->TransformGeometry(xform);
  CRhinoObject* added = ReplaceObject(object, std::move(moved));
  // A light is listed in the light table by object: the table follows the replacement.
  if (auto* light = dynamic_cast<CRhinoLight*>(added)) {
    // The table's entry may still point to the old object, which ReplaceObject has just flagged
    // deleted, so deleted entries must not be skipped here. ModifyLight then re-points the entry
    // to the replacement and raises light_modified.
    const int index = LightTable().FindLight(light->Id(), false);
    if (index >= 0) LightTable().ModifyLight(light->Light(), index);
  }
  return added;
}

// --- Lights ---

int CRhinoLightTable::FindLight(const ON_UUID& id, bool ignoreDeleted) const {
  // Linear scan in table order; the first matching entry wins. With ignoreDeleted, deleted entries
  // are passed over, and -1 means no match.
  for (int i = 0; i < LightCount(); ++i) {
    if (m_lights[i]->Id() == id && !(ignoreDeleted && m_lights[i]->IsDeleted())) return i;
  }
  return -1;
}

// Duplicates are not checked: adding the same light twice gives two entries. The returned index is
// its position. Watchers hear of it only when the table has a document.
int CRhinoLightTable::AddLight(CRhinoLight* light) {
  win32host::requireUiThread("CRhinoLightTable::AddLight");
  m_lights.push_back(light);
  const int index = LightCount() - 1;
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.LightTableEvent(CRhinoEventWatcher::light_added, *this, index, nullptr); });
  }
  return index;
}

// Fails on an index out of range or a table without a document. Deleted entries can still be
// modified.
bool CRhinoLightTable::ModifyLight(const ON_Light& light, int index) {
  win32host::requireUiThread("CRhinoLightTable::ModifyLight");
  if (index < 0 || index >= LightCount() || m_doc == nullptr) return false;
  // The table lists objects by pointer; a replaced light object is found again by its id.
  CRhinoLight* current = dynamic_cast<CRhinoLight*>(const_cast<CRhinoObject*>(m_doc->LookupObject(m_lights[index]->Id())));
  if (current != nullptr) m_lights[index] = current;
  const ON_Light old = m_lights[index]->Light();
  ON_Light now = light;
  // The entry keeps its own id whatever the given light carries.
  now.m_id = old.m_id;
  m_lights[index]->SetLight(now);
  // old is a local copy, so the pointer given to watchers is valid only while the event is raised.
  rhinoevents::raise(
      [&](CRhinoEventWatcher& w) { w.LightTableEvent(CRhinoEventWatcher::light_modified, *this, index, &old); });
  return true;
}

// Only flags the light deleted. The entry stays, so later indices never shift, and deleting it a
// second time returns false.
bool CRhinoLightTable::DeleteLight(int index) {
  win32host::requireUiThread("CRhinoLightTable::DeleteLight");
  if (index < 0 || index >= LightCount() || m_lights[index]->IsDeleted()) return false;
  m_lights[index]->SetDeleted(true);
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.LightTableEvent(CRhinoEventWatcher::light_deleted, *this, index, nullptr); });
  }
  return true;
}
