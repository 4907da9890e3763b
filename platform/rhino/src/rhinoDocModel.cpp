// The document model of the RhinoCore stand-in: tables, objects, meshes, the object iterator.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "rhinoDocContents.h"
#include "rhinoEventDispatch.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "win32Host.h"

// --- CRhinoDoc tables and objects ---

const CRhinoLayerTable& CRhinoDoc::LayerTable() const { return m_contents->layers; }
CRhinoLayerTable& CRhinoDoc::LayerTable() { return m_contents->layers; }
const CRhinoGroupTable& CRhinoDoc::GroupTable() const { return m_contents->groups; }
CRhinoGroupTable& CRhinoDoc::GroupTable() { return m_contents->groups; }
const CRhinoMaterialTable& CRhinoDoc::MaterialTable() const { return m_contents->materials; }
CRhinoMaterialTable& CRhinoDoc::MaterialTable() { return m_contents->materials; }
const CRhinoTextureMappingTable& CRhinoDoc::TextureMappingTable() const { return m_contents->mappings; }
CRhinoTextureMappingTable& CRhinoDoc::TextureMappingTable() { return m_contents->mappings; }
const CRhinoInstanceDefinitionTable& CRhinoDoc::InstanceDefinitionTable() const { return m_contents->definitions; }
CRhinoInstanceDefinitionTable& CRhinoDoc::InstanceDefinitionTable() { return m_contents->definitions; }
const CRhinoLightTable& CRhinoDoc::LightTable() const { return m_contents->lights; }
CRhinoLightTable& CRhinoDoc::LightTable() { return m_contents->lights; }
const CRhinoDocProperties& CRhinoDoc::Properties() const { return m_contents->properties; }
CRhinoDocProperties& CRhinoDoc::Properties() { return m_contents->properties; }

#if NIMB_RHINO_VERSION >= 8
int CRhinoDocProperties::NamedViewCount() const { return static_cast<int>(m_namedViews.size()); }
#endif

void CRhinoDocProperties::AddNamedView(const ON_3dmView& view) {
  win32host::requireUiThread("CRhinoDocProperties::AddNamedView");
  m_namedViews.push_back(view);
}

bool CRhinoDocProperties::ModifyNamedView(int index, const ON_3dmView& view) {
  win32host::requireUiThread("CRhinoDocProperties::ModifyNamedView");
  if (NamedView(index) == nullptr) return false;
  m_namedViews[static_cast<std::size_t>(index)] = view;
  return true;
}

bool CRhinoDocProperties::DeleteNamedView(int index) {
  win32host::requireUiThread("CRhinoDocProperties::DeleteNamedView");
  if (NamedView(index) == nullptr) return false;
  m_namedViews.erase(m_namedViews.begin() + index);
  return true;
}

const CRhinoObject* CRhinoDoc::LookupObject(const ON_UUID& id) const {
  auto it = m_contents->byId.find(id);
  return it == m_contents->byId.end() ? nullptr : it->second;
}

bool CRhinoDoc::GetDefaultObjectAttributes(ON_3dmObjectAttributes& attributes) const {
  std::lock_guard lock(m_contents->attributesMutex);
  attributes = m_contents->defaultAttributes;
  return true;
}

void CRhinoDoc::SetDefaultObjectAttributes(const ON_3dmObjectAttributes& attributes) {
  win32host::requireUiThread("CRhinoDoc::SetDefaultObjectAttributes");
  std::lock_guard lock(m_contents->attributesMutex);
  m_contents->defaultAttributes = attributes;
}

CRhinoObject* CRhinoDoc::AddObject(std::unique_ptr<CRhinoObject> object) {
  win32host::requireUiThread("CRhinoDoc::AddObject");
  if (!object) return nullptr;
  if (ON_UuidIsNil(object->Attributes().m_uuid)) object->AttributesForEditing().m_uuid = ON_CreateId();
  object->SetDocument(this);
  static std::atomic<unsigned int> nextSerialNumber{1};
  if (object->RuntimeSerialNumber() == 0) object->SetRuntimeSerialNumber(nextSerialNumber++);
  CRhinoObject* raw = object.get();
  m_contents->byId[raw->Id()] = raw;
  m_contents->objects.push_back(std::move(object));
  rhinoevents::raise([&](CRhinoEventWatcher& w) { w.OnAddObject(*this, *raw); });
  return raw;
}

int CRhinoDoc::ObjectCount() const { return static_cast<int>(m_contents->objects.size()); }

CRhinoObject* CRhinoDoc::ObjectAt(int index) const {
  return index >= 0 && index < ObjectCount() ? m_contents->objects[index].get() : nullptr;
}

// --- Layers, groups, materials, mappings ---

const CRhinoLayer& CRhinoLayerTable::operator[](int index) const {
  return index >= 0 && index < LayerCount() ? *m_layers[index] : m_default;
}

int CRhinoLayerTable::FindLayerFromId(const ON_UUID& id, bool ignoreDeleted) const {
  for (int i = 0; i < LayerCount(); ++i) {
    if (m_layers[i]->Id() == id && !(ignoreDeleted && m_layers[i]->IsDeleted())) return i;
  }
  return -1;
}

int CRhinoLayerTable::AddLayer(const CRhinoLayer& layer) {
  win32host::requireUiThread("CRhinoLayerTable::AddLayer");
  auto copy = std::make_unique<CRhinoLayer>(layer);
  copy->AttachTable(this);
  copy->SetIndex(LayerCount());
  if (ON_UuidIsNil(copy->Id())) copy->SetId(ON_CreateId());
  int parent = ON_UuidIsNil(copy->ParentLayerId()) ? -1 : FindLayerFromId(copy->ParentLayerId(), false);
  if (parent >= 0) {
    // Rhino hides the children in the model when a parent is off or hidden in the model.
    const CRhinoLayer& p = *m_layers[parent];
    if (!p.IsVisible() || !p.ModelIsVisible()) copy->SetModelVisible(false);
  }
  m_layers.push_back(std::move(copy));
  const int index = LayerCount() - 1;
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.LayerTableEvent(CRhinoEventWatcher::layer_added, *this, index, nullptr); });
  }
  return index;
}

CRhinoLayer* CRhinoLayerTable::LayerForEditing(int index) {
  return index >= 0 && index < LayerCount() ? m_layers[index].get() : nullptr;
}

int CRhinoGroupTable::FindGroup(const ON_UUID& id) const {
  for (int i = 0; i < GroupCount(); ++i) {
    if (m_groups[i]->Id() == id) return i;
  }
  return -1;
}

int CRhinoGroupTable::AddGroup(const CRhinoGroup& group) {
  win32host::requireUiThread("CRhinoGroupTable::AddGroup");
  auto copy = std::make_unique<CRhinoGroup>(group);
  copy->AttachDocument(m_doc);
  copy->SetIndex(GroupCount());
  if (ON_UuidIsNil(copy->Id())) copy->SetId(ON_CreateId());
  m_groups.push_back(std::move(copy));
  const int index = GroupCount() - 1;
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.GroupTableEvent(CRhinoEventWatcher::group_added, *this, index); });
  }
  return index;
}

const CRhinoMaterial& CRhinoMaterialTable::operator[](int index) const {
  return index >= 0 && index < MaterialCount() ? m_materials[index] : m_default;
}

int CRhinoMaterialTable::AddMaterial(const ON_Material& material) {
  win32host::requireUiThread("CRhinoMaterialTable::AddMaterial");
  CRhinoMaterial m;
  static_cast<ON_Material&>(m) = material;
  m.SetIndex(MaterialCount());
  m_materials.push_back(m);
  const int index = MaterialCount() - 1;
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.MaterialTableEvent(CRhinoEventWatcher::material_added, *this, index); });
  }
  return index;
}

int CRhinoTextureMappingTable::FindTextureMapping(const ON_UUID& id, bool ignoreDeleted) const {
  for (int i = 0; i < TextureMappingCount(); ++i) {
    if (m_mappings[i].Id() == id && !(ignoreDeleted && m_mappings[i].IsDeleted())) return i;
  }
  return -1;
}

int CRhinoTextureMappingTable::AddTextureMapping(const ON_TextureMapping& mapping) {
  win32host::requireUiThread("CRhinoTextureMappingTable::AddTextureMapping");
  m_mappings.push_back(mapping);
  if (ON_UuidIsNil(m_mappings.back().Id())) m_mappings.back().SetId(ON_CreateId());
  const int index = TextureMappingCount() - 1;
  if (m_doc != nullptr) {
    rhinoevents::raise(
        [&](CRhinoEventWatcher& w) { w.TextureMappingTableEvent(CRhinoEventWatcher::tm_added, *this, index); });
  }
  return index;
}

// --- Objects ---

CRhinoObject::~CRhinoObject() = default;

bool CRhinoObject::IsVisible() const {
  if (!m_attributes.IsVisible() || m_attributes.Mode() == ON::object_mode::hidden_object) return false;
  // An object on a layer that is off is hidden, as Rhino hides it. Below a layer that is off, or
  // on a layer hidden only in the model, it is hidden in the model: that is ModelIsVisible's test.
  return m_doc == nullptr || ObjectLayer().IsVisible();
}

const CRhinoLayer& CRhinoObject::ObjectLayer() const {
  static const CRhinoLayer detached;
  return m_doc ? m_doc->LayerTable()[m_attributes.m_layer_index] : detached;
}

namespace {

constexpr unsigned int meshTypeBit(ON::mesh_type type) { return 1u << static_cast<unsigned int>(type); }

std::atomic<int> uiThreadMeshCreations{0};

}  // namespace

void CRhinoObject::noteMeshTypes() const {
  unsigned int types = 0;
  for (const std::map<ON::mesh_type, MeshList>* lists : {&std::as_const(m_cached), &m_creatable}) {
    for (const auto& [type, meshes] : *lists) {
      if (!meshes.empty()) types |= meshTypeBit(type);
    }
  }
  m_meshTypes.store(types, std::memory_order_release);
}

bool CRhinoObject::IsMeshable(ON::mesh_type type) const {
  const unsigned int types = m_meshTypes.load(std::memory_order_acquire);
  if (type != ON::mesh_type::any_mesh) return (types & meshTypeBit(type)) != 0;
  constexpr unsigned int kAny = meshTypeBit(ON::mesh_type::render_mesh) | meshTypeBit(ON::mesh_type::analysis_mesh) |
                                meshTypeBit(ON::mesh_type::preview_mesh);
  return (types & kAny) != 0 || (m_custom && m_custom->InstanceCount() > 0);
}

int CRhinoObject::GetMeshes(ON::mesh_type type, ON_SimpleArray<const ON_Mesh*>& meshes) const {
  std::lock_guard lock(m_meshMutex);
  meshes.Empty();
  auto it = m_cached.find(type);
  if (it != m_cached.end()) {
    for (const auto& m : it->second) meshes.Append(m.get());
  }
  return meshes.Count();
}

int CRhinoObject::CreateMeshes(ON::mesh_type type, const ON_MeshParameters&, bool) const {
  std::lock_guard lock(m_meshMutex);
  MeshList& cached = m_cached[type];
  if (!cached.empty()) return static_cast<int>(cached.size());
  auto it = m_creatable.find(type);
  if (it == m_creatable.end() || it->second.empty()) return 0;
  for (const auto& m : it->second) cached.push_back(std::make_shared<const ON_Mesh>(*m));
  noteMeshTypes();
  ++m_creations;
  if (win32host::onUiThread()) uiThreadMeshCreations.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(cached.size());
}

int rhinohost::meshCreationsOnUiThread() { return uiThreadMeshCreations.load(std::memory_order_relaxed); }

int CRhinoObject::MeshCreationCount() const {
  std::lock_guard lock(m_meshMutex);
  return m_creations;
}

void CRhinoObject::SetCachedMeshes(ON::mesh_type type, MeshList meshes) {
  std::lock_guard lock(m_meshMutex);
  m_cached[type] = std::move(meshes);
  noteMeshTypes();
}

void CRhinoObject::SetCreatableMeshes(ON::mesh_type type, MeshList meshes) {
  std::lock_guard lock(m_meshMutex);
  m_creatable[type] = std::move(meshes);
  noteMeshTypes();
}

void CRhinoObject::SetCustomRenderMeshes(std::shared_ptr<const RhRdk::CustomRenderMeshes::IRenderMeshes> meshes) {
  m_custom = std::move(meshes);
}

#if NIMB_RHINO_VERSION >= 8
bool CRhinoObject::HasCustomRenderMeshes(ON::mesh_type, const ON_Viewport*, unsigned int*, const ON_UUID*,
                                         const CDisplayPipelineAttributes*) const {
  return m_custom != nullptr && m_custom->InstanceCount() > 0;
}

std::shared_ptr<const RhRdk::CustomRenderMeshes::IRenderMeshes> CRhinoObject::RenderMeshes(
    ON::mesh_type, const ON_Viewport*, const CRhRdkObjectAncestry*, unsigned int*, const ON_UUID*,
    const CDisplayPipelineAttributes*, std::shared_ptr<const RhRdk::CustomRenderMeshes::IRenderMeshes>) const {
  return m_custom;
}
#endif

int CRhinoObject::GetSubObjectMaterialComponents(ON_SimpleArray<ON_COMPONENT_INDEX>& components) const {
  components.Empty();
  for (const auto& [ci, material] : m_componentMaterials) components.Append(ci);
  return components.Count();
}

void CRhinoObject::SetComponentMaterial(const ON_COMPONENT_INDEX& component, const CRhRdkMaterial* material) {
  m_componentMaterials.emplace_back(component, material);
}

const CRhRdkMaterial* CRhinoObject::ObjectRdkMaterial(const ON_COMPONENT_INDEX& component, const ON_UUID&,
                                                      const ON_3dmObjectAttributes*) const {
  if (component.IsSet()) {
    for (const auto& [ci, material] : m_componentMaterials) {
      if (ci == component) return material;
    }
    return nullptr;
  }
  if (m_attributes.MaterialSource() == ON::object_material_source::material_from_layer) {
    return ObjectLayer().LayerRdkMaterial();
  }
  return m_rdkMaterial;
}

const CRhinoObject* CRhinoObject::FromId(unsigned int docSerialNumber, const ON_UUID& id) {
  const CRhinoDoc* doc = CRhinoDoc::FromRuntimeSerialNumber(docSerialNumber);
  return doc ? doc->LookupObject(id) : nullptr;
}

// --- Blocks ---

const CRhinoInstanceDefinition* CRhinoInstanceObject::InstanceDefinition() const {
  const CRhinoDoc* doc = Document();
  if (doc == nullptr) return nullptr;
  const auto& table = doc->InstanceDefinitionTable();
  return table[table.FindInstanceDefinition(m_definitionId, true)];
}

bool CRhinoInstanceObject::IsMeshable(ON::mesh_type type) const {
  // Walks the nested definitions breadth first, each once: a document edited into a block that
  // contains itself (which Rhino refuses to make) must not take the host down with it.
  std::vector<const CRhinoInstanceDefinition*> pending{InstanceDefinition()};
  std::vector<const CRhinoInstanceDefinition*> seen;
  while (!pending.empty()) {
    const CRhinoInstanceDefinition* definition = pending.back();
    pending.pop_back();
    if (definition == nullptr || std::find(seen.begin(), seen.end(), definition) != seen.end()) continue;
    seen.push_back(definition);
    for (int i = 0; i < definition->ObjectCount(); ++i) {
      const CRhinoObject* member = definition->Object(i);
      if (member == nullptr) continue;
      if (member->StoredCustomRenderMeshes() != nullptr && member->StoredCustomRenderMeshes()->InstanceCount() > 0)
        return true;
      if (const CRhinoInstanceObject* nested = Cast(member)) {
        pending.push_back(nested->InstanceDefinition());
      } else if (member->IsMeshable(type)) {
        return true;
      }
    }
  }
  return false;
}

const CRhinoObject* CRhinoInstanceDefinition::Object(int index) const {
  if (index < 0 || index >= ObjectCount() || m_doc == nullptr) return nullptr;
  return m_doc->LookupObject(m_objects[index]);
}

int CRhinoInstanceDefinition::GetObjects(ON_SimpleArray<const CRhinoObject*>& objects) const {
  objects.Empty();
  for (int i = 0; i < ObjectCount(); ++i) {
    if (const CRhinoObject* o = Object(i)) objects.Append(o);
  }
  return objects.Count();
}

int CRhinoInstanceDefinition::GetReferences(ON_SimpleArray<const CRhinoInstanceObject*>& references, int) const {
  references.Empty();
  if (m_doc == nullptr) return 0;
  for (int i = 0; i < m_doc->ObjectCount(); ++i) {
    const auto* ref = CRhinoInstanceObject::Cast(m_doc->ObjectAt(i));
    if (ref != nullptr && !ref->IsDeleted() && ref->InstanceDefinitionId() == m_id) references.Append(ref);
  }
  return references.Count();
}

int CRhinoInstanceDefinition::GetContainers(ON_SimpleArray<const CRhinoInstanceDefinition*>& containers) const {
  containers.Empty();
  if (m_doc == nullptr) return 0;
  const auto& table = m_doc->InstanceDefinitionTable();
  for (int d = 0; d < table.InstanceDefinitionCount(); ++d) {
    const CRhinoInstanceDefinition* def = table[d];
    if (def == nullptr || def->IsDeleted()) continue;
    for (int i = 0; i < def->ObjectCount(); ++i) {
      const auto* ref = CRhinoInstanceObject::Cast(def->Object(i));
      if (ref != nullptr && ref->InstanceDefinitionId() == m_id) {
        containers.Append(def);
        break;
      }
    }
  }
  return containers.Count();
}

int CRhinoInstanceDefinitionTable::FindInstanceDefinition(const ON_UUID& id, bool ignoreDeleted) const {
  // Compared inline: every block reference of a push asks for its definition, and the library's
  // operator== is a call per definition.
  for (int i = 0; i < InstanceDefinitionCount(); ++i) {
    const ON_UUID& other = m_definitions[i]->Id();
    if (std::memcmp(&other, &id, sizeof id) == 0 && !(ignoreDeleted && m_definitions[i]->IsDeleted())) return i;
  }
  return -1;
}

int CRhinoInstanceDefinitionTable::AddInstanceDefinition(std::unique_ptr<CRhinoInstanceDefinition> definition) {
  win32host::requireUiThread("CRhinoInstanceDefinitionTable::AddInstanceDefinition");
  definition->SetIndex(InstanceDefinitionCount());
  if (ON_UuidIsNil(definition->Id())) definition->SetId(ON_CreateId());
  m_definitions.push_back(std::move(definition));
  const int index = InstanceDefinitionCount() - 1;
  if (m_doc != nullptr) {
    rhinoevents::raise([&](CRhinoEventWatcher& w) {
      w.InstanceDefinitionTableEvent(CRhinoEventWatcher::idef_added, *this, index, nullptr);
    });
  }
  return index;
}

// --- Layer tree, layer panel, group members ---

const CRhinoLayer* CRhinoLayer::ParentLayer(bool recurse) const {
  if (m_table == nullptr || ON_UuidIsNil(ParentLayerId())) return nullptr;
  int index = m_table->FindLayerFromId(ParentLayerId(), false);
  if (index < 0) return nullptr;
  const CRhinoLayer* parent = &(*m_table)[index];
  if (!recurse) return parent;
  const CRhinoLayer* above = parent->ParentLayer(true);
  return above != nullptr ? above : parent;
}

std::unique_ptr<CRhinoLayerNode> CRhinoLayerNode::Create(const CRhinoLayerTable& table, int layerIndex, int, int,
                                                         bool ignoreDeleted) {
  auto node = std::make_unique<CRhinoLayerNode>();
  node->m_layerIndex = layerIndex;
  const ON_UUID parentId = layerIndex >= 0 && layerIndex < table.LayerCount() ? table[layerIndex].Id() : ON_nil_uuid;
  for (int i = 0; i < table.LayerCount(); ++i) {
    const CRhinoLayer& layer = table[i];
    if (ignoreDeleted && layer.IsDeleted()) continue;
    if (layer.ParentLayerId() == parentId && i != layerIndex) node->m_children.push_back(i);
  }
  return node;
}

namespace {
struct LayerPanel {
  std::mutex mutex;
  bool shown = true;
  std::vector<int> selected;
};
LayerPanel& layerPanel() {
  static LayerPanel panel;
  return panel;
}
}  // namespace

#if NIMB_RHINO_VERSION >= 8
int RhinoLayerManagerSelectedLayers(CRhinoDoc&, ON_SimpleArray<int>& indices) {
#else
int RhinoLayerManagerSelectedLayers(ON_SimpleArray<int>& indices) {
#endif
  indices.Empty();
  auto& panel = layerPanel();
  std::lock_guard lock(panel.mutex);
  if (!panel.shown) return -1;
  for (int i : panel.selected) indices.Append(i);
  return indices.Count();
}

namespace rhinohost {
void setLayerPanel(bool shown, std::vector<int> selectedLayers) {
  auto& panel = layerPanel();
  std::lock_guard lock(panel.mutex);
  panel.shown = shown;
  panel.selected = std::move(selectedLayers);
}
}  // namespace rhinohost

int CRhinoGroup::Members(ON_SimpleArray<const CRhinoObject*>& members) const {
  members.Empty();
  if (m_doc == nullptr) return 0;
  for (int i = 0; i < m_doc->ObjectCount(); ++i) {
    const CRhinoObject* o = m_doc->ObjectAt(i);
    if (o == nullptr || o->IsDeleted() || o->IsInstanceDefinitionGeometry()) continue;
    ON_SimpleArray<int> groups;
    o->Attributes().GetGroupList(groups);
    for (int g = 0; g < groups.Count(); ++g) {
      if (groups[g] == Index()) {
        members.Append(o);
        break;
      }
    }
  }
  return members.Count();
}

// --- Bounding boxes ---

namespace {
void growByMesh(ON_BoundingBox& box, const ON_Mesh& mesh, const ON_Xform* xform) {
  for (int i = 0; i < mesh.VertexCount(); ++i) {
    ON_3dPoint p(mesh.m_V[i].x, mesh.m_V[i].y, mesh.m_V[i].z);
    box.Set(xform != nullptr ? (*xform) * p : p, true);
  }
}
}  // namespace

ON_BoundingBox CRhinoObject::BoundingBox() const {
  ON_BoundingBox box;
  {
    std::lock_guard lock(m_meshMutex);
    const MeshList* list = nullptr;
    auto cached = m_cached.find(ON::mesh_type::render_mesh);
    auto creatable = m_creatable.find(ON::mesh_type::render_mesh);
    if (cached != m_cached.end() && !cached->second.empty()) {
      list = &cached->second;
    } else if (creatable != m_creatable.end() && !creatable->second.empty()) {
      list = &creatable->second;
    }
    if (list != nullptr) {
      for (const auto& mesh : *list) growByMesh(box, *mesh, nullptr);
    }
  }
  if (m_custom) {
    for (std::size_t i = 0; i < m_custom->InstanceCount(); ++i) {
      const auto* instance = m_custom->InstanceAt(i);
      if (instance == nullptr || !instance->Mesh()) continue;
      ON_Xform xform = instance->InstanceTransform();
      growByMesh(box, *instance->Mesh(), &xform);
    }
  }
  return box;
}

ON_BoundingBox CRhinoInstanceObject::BoundingBox() const {
  // Each member's box placed by the reference's transform. A nested reference is a member like any
  // other, so its box is worked out once per reference object, however often its container is
  // placed: a block that doubles at every level costs one pass over its definitions, not 2^depth.
  // Depth first with a stack of its own, as nesting may be thousands of levels deep.
  struct Frame {
    const CRhinoInstanceObject* reference;
    const CRhinoInstanceDefinition* definition;
    int next;
    ON_BoundingBox box;
  };
  std::unordered_map<const CRhinoInstanceObject*, ON_BoundingBox> done;
  std::unordered_set<const CRhinoInstanceObject*> open{this};
  std::vector<Frame> stack{{this, InstanceDefinition(), 0, ON_BoundingBox()}};
  while (true) {
    Frame& frame = stack.back();
    if (frame.definition == nullptr || frame.next >= frame.definition->ObjectCount()) {
      const Frame finished = frame;
      stack.pop_back();
      open.erase(finished.reference);
      if (stack.empty()) return finished.box;
      done.emplace(finished.reference, finished.box);
      if (!finished.box.IsValid()) continue;
      ON_BoundingBox placed = finished.box;
      placed.Transform(stack.back().reference->m_xform);
      stack.back().box.Union(placed);
      continue;
    }
    const CRhinoObject* member = frame.definition->Object(frame.next++);
    if (member == nullptr) continue;
    const CRhinoInstanceObject* nested = Cast(member);
    ON_BoundingBox memberBox;
    if (nested == nullptr) {
      memberBox = member->BoundingBox();
    } else if (auto found = done.find(nested); found != done.end()) {
      memberBox = found->second;
    } else if (open.insert(nested).second) {
      stack.push_back({nested, nested->InstanceDefinition(), 0, ON_BoundingBox()});  // `frame` is not used past this
      continue;
    } else {
      continue;  // a block that contains itself (which Rhino refuses to make) adds nothing more
    }
    if (!memberBox.IsValid()) continue;
    memberBox.Transform(frame.reference->m_xform);
    frame.box.Union(memberBox);
  }
}

// --- Iterator ---

CRhinoObjectIterator::CRhinoObjectIterator(const CRhinoDoc& doc, object_state state, object_category category)
    : m_doc(doc), m_state(state), m_category(category) {}

bool CRhinoObjectIterator::passes(const CRhinoObject& o) const {
  if (o.IsDeleted()) return (m_state & deleted_objects) != 0;
  if (o.IsInstanceDefinitionGeometry()) return (m_state & idef_objects) != 0;
  unsigned int category = o.IsReference() ? reference_objects : active_objects;
  if ((m_category & category) == 0) return false;
  const CRhinoLayer& layer = o.ObjectLayer();
  bool hidden = !o.IsVisible() || !layer.IsVisible() || !layer.ModelIsVisible();
  if (hidden) return (m_state & hidden_objects) != 0;
  bool locked = o.IsLocked() || layer.IsLocked();
  return (m_state & (locked ? locked_objects : normal_objects)) != 0;
}

CRhinoObject* CRhinoObjectIterator::First() {
  m_next = 0;
  return Next();
}

namespace {
constexpr int kLookAhead = 8;
}  // namespace

CRhinoObject* CRhinoObjectIterator::Next() {
  const int count = m_doc.ObjectCount();
  while (m_next < count) {
    // The objects are allocated one by one: the one a few places ahead is asked for now, so that
    // a walk over the whole document waits for memory once per stretch, not once per object.
    if (m_next + kLookAhead < count) {
      const char* ahead = reinterpret_cast<const char*>(m_doc.ObjectAt(m_next + kLookAhead));
      for (std::size_t line = 0; line < sizeof(CRhinoObject); line += 64) __builtin_prefetch(ahead + line);
    }
    CRhinoObject* o = m_doc.ObjectAt(m_next++);
    if (o == nullptr || !passes(*o)) continue;
    if (m_selectedFilter && (o->IsSelected(m_checkSubObjects) != 0) != m_selectedValue) continue;
    return o;
  }
  return nullptr;
}

// --- Render ids, display attributes, files ---

ON_UUID RhinoDefaultRendererId() {
  static const ON_UUID id = ON_UuidFromString("B8E8F8E9-2D0D-4F25-9C38-9F0E8C2E61A1");
  return id;
}

bool CRhinoFileUtilities::FileExists(const wchar_t* path) {
  if (path == nullptr || *path == 0) return false;
  struct stat st {};
  return ::stat(ON_String(path).Array(), &st) == 0 && S_ISREG(st.st_mode);
}
