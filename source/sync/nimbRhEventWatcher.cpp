// Document event watcher: the handlers both deliverables share.
#include "nimbRhEventWatcher.h"

#include <algorithm>
#include <array>
#include <vector>

#include "RhRdkDocument.h"
#include "changeSet.h"
#include "nimbFormatters.h"
#include "nimbLog.h"
#include "nimbRhVisitor.h"
#include "textConvert.h"
#include "uiThread.h"

// Both calls run before the base destructor, so the watcher is disabled and unregistered while its
// members are still whole.
NimbRhEventWatcher::~NimbRhEventWatcher() {
  // The base unregisters as well; doing it first means no event can reach a half-destroyed
  // watcher whatever the base does.
  Enable(false);
  UnRegister();
}

// Every object and table handler returns early when this is false, so nothing is marked with no
// change set or while the document is initializing. Document, view and command handlers do not
// call it.
bool NimbRhEventWatcher::tracking(const CRhinoDoc& doc) const {
  return m_changeSet != nullptr && !doc.IsInitializing();
}

// Dereferences m_changeSet without a check, so it is called only after tracking() has returned
// true.
void NimbRhEventWatcher::mark(const CRhinoObject& object) { m_changeSet->markObjectChanged(object); }

// --- Object and layer events: the tests that differ between the deliverables are
// hasRenderContent, attributeChangeMatters and layerVisibilityChanged ---

void NimbRhEventWatcher::OnAddObject(CRhinoDoc& doc, CRhinoObject& object) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("{}", object);
  // Add, delete and undelete make the same call: only objects with render content are marked, and
  // markObjectChanged is not told which of the three events happened.
  if (hasRenderContent(object, doc)) mark(object);
}

void NimbRhEventWatcher::OnDeleteObject(CRhinoDoc& doc, CRhinoObject& object) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("{}", object);
  if (hasRenderContent(object, doc)) mark(object);
}

void NimbRhEventWatcher::OnUnDeleteObject(CRhinoDoc& doc, CRhinoObject& object) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("{}", object);
  if (hasRenderContent(object, doc)) mark(object);
}

void NimbRhEventWatcher::OnModifyObjectAttributes(CRhinoDoc& doc, CRhinoObject& object,
                                                  const CRhinoObjectAttributes& oldAttributes) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(doc)) return;
  const ON_3dmObjectAttributes& now = object.Attributes();
  NIMB_LOG_INFO("Obj:{}\nnewAttrs:{}\noldAtts:{}", object, now,
                static_cast<const ON_3dmObjectAttributes&>(oldAttributes));
  // The materials modified during the running command are passed in, so the deliverable's test can
  // count an unchanged material index as a change when that material was just edited.
  if (attributeChangeMatters(now, oldAttributes, m_commandMaterials)) mark(object);
}

void NimbRhEventWatcher::LayerTableEvent(layer_event type, const CRhinoLayerTable& table, int index,
                                         const ON_Layer* oldSettings) {
  requireUiThread(UiOperation::watcherHandler);
  const CRhinoDoc& doc = table.Document();
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("EventType:{}", type);
  // Only a modification that comes with old settings and an index inside the table goes further.
  // Added or deleted layers, and events without old settings, are only logged.
  if (type != layer_modified || oldSettings == nullptr || index < 0 || index >= table.LayerCount()) return;
  const CRhinoLayer& layer = table[index];
  // The two render material indices are compared; a layer whose material goes from 3 to 5 sets
  // materialChanged.
  const bool materialChanged = layer.RenderMaterialIndex() != oldSettings->RenderMaterialIndex();
  const bool visibilityChanged = layerVisibilityChanged(layer, *oldSettings);
  if (!materialChanged && !visibilityChanged) return;
  // A layer switched off hides the objects of every layer below it as well, and switched on shows
  // them again: whatever lies below it may have left or entered the render, references and block
  // content included. Its material concerns its own objects only.
  const std::vector<int> touched = visibilityChanged ? layerAndSublayers(table, index) : std::vector<int>{index};
  ON_SimpleArray<CRhinoObject*> objects;
  for (int l : touched) {
    doc.LookupObject(table[l], objects);
    for (int i = 0; i < objects.Count(); ++i) {
      const CRhinoObject& o = *objects[i];
      if (!hasRenderContent(o, doc)) continue;
      // A material change marks an object only when it lies on the changed layer itself and does
      // not take its material from the object. With material_from_layer it is marked; with
      // material_from_object it is left alone.
      if (l == index && materialChanged &&
          o.Attributes().MaterialSource() != ON::object_material_source::material_from_object) {
        mark(o);
      }
      // A visibility change marks every object with render content on the layer and on every layer
      // below it. An object can be marked by both tests in the same pass.
      if (visibilityChanged) mark(o);
    }
  }
  const CRhinoInstanceDefinitionTable& definitions = doc.InstanceDefinitionTable();
  // Definitions that are null or not in use are skipped. Any other definition that uses a touched
  // layer is marked modified, so the change also reaches its block instances.
  for (int d = 0; d < definitions.InstanceDefinitionCount(); ++d) {
    const CRhinoInstanceDefinition* definition = definitions[d];
    if (definition == nullptr || !definition->InUse(1)) continue;
    if (std::any_of(touched.begin(), touched.end(), [&](int l) { return definition->UsesLayer(l); })) {
      m_changeSet->markComponentModified(*definition);
    }
  }
}

// --- Document, view and command events: logged whatever the tracking state ---

void NimbRhEventWatcher::OnCloseDocument(CRhinoDoc&) {
  requireUiThread(UiOperation::watcherHandler);
  NIMB_LOG_INFO("** EVENT: Close Document **\n");
  // With no close target, closing a document is only logged.
  if (m_closeTarget == nullptr) return;
  // Statistics are reported before stop(), and only while a change set is held and the target says
  // a session is tracking. stop() runs whenever a target is set.
  if (m_changeSet != nullptr && m_closeTarget->isTrackingSession()) m_closeTarget->reportStatistics();
  m_closeTarget->stop();
}

void NimbRhEventWatcher::OnNewDocument(CRhinoDoc&) {
  requireUiThread(UiOperation::watcherHandler);
  NIMB_LOG_INFO("** EVENT: New Document **\n");
}

void NimbRhEventWatcher::OnBeginOpenDocument(CRhinoDoc&, const wchar_t* fileName, BOOL, BOOL) {
  requireUiThread(UiOperation::watcherHandler);
  // A null file name is logged as an empty string.
  NIMB_LOG_INFO("filename:{}", wideToUtf8(fileName != nullptr ? fileName : L""));
}

void NimbRhEventWatcher::OnEndOpenDocument(CRhinoDoc&, const wchar_t* fileName, BOOL, BOOL) {
  requireUiThread(UiOperation::watcherHandler);
  NIMB_LOG_INFO("filename:{}", wideToUtf8(fileName != nullptr ? fileName : L""));
}

void NimbRhEventWatcher::OnDocumentPropertiesChanged(CRhinoDoc&) {
  requireUiThread(UiOperation::watcherHandler);
  NIMB_LOG_INFO("** EVENT: Document Properties Changed **\n");
}

void NimbRhEventWatcher::OnAppSettingsChanged(const CRhinoAppSettings&) {
  requireUiThread(UiOperation::watcherHandler);
  NIMB_LOG_INFO("** EVENT: Application Settings Changed **\n");
}

void NimbRhEventWatcher::OnSetActiveView(CRhinoView* view) {
  requireUiThread(UiOperation::watcherHandler);
  // A null view logs nothing. Otherwise the active viewport's name, camera location, target and up
  // vector are logged.
  if (view == nullptr) return;
  const CRhinoViewport& viewport = view->ActiveViewport();
  const ON_Viewport& vp = viewport.VP();
  NIMB_LOG_INFO("{} Position:{},Target:{},Up:{}", viewport.Name(), vp.CameraLocation(), vp.TargetPoint(),
                vp.CameraUp());
}

void NimbRhEventWatcher::OnBeginCommand(const CRhinoCommand& command, const CRhinoCommandContext&) {
  requireUiThread(UiOperation::watcherHandler);
  // The name is read through a non-const reference obtained by const_cast, because the command
  // arrives as a const reference.
  NIMB_LOG_INFO("{}", wideToUtf8(const_cast<CRhinoCommand&>(command).EnglishCommandName()));
}

void NimbRhEventWatcher::OnEndCommand(const CRhinoCommand& command, const CRhinoCommandContext&,
                                      CRhinoCommand::result result) {
  requireUiThread(UiOperation::watcherHandler);
  // A material edited by this command no longer explains an attribute change of the next one.
  m_commandMaterials.clear();
  NIMB_LOG_INFO("{} {}", wideToUtf8(const_cast<CRhinoCommand&>(command).EnglishCommandName()),
                static_cast<int>(result));
  // The default logger is flushed at the end of each command, so the log is written out up to the
  // last command. A null logger is skipped.
  if (auto logger = spdlog::default_logger()) logger->flush();
}

// --- Object events ---

void NimbRhEventWatcher::OnReplaceObject(CRhinoDoc& doc, CRhinoObject& oldObject, CRhinoObject& newObject) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(doc)) return;
  // Replacing an object is only logged here, together with the document's undo and redo state. No
  // mark is made.
  NIMB_LOG_INFO("UndoActive:{},RedoActive:{} oldObj:{} newObj:{}", doc.UndoActive(), doc.RedoActive(), oldObject,
                newObject);
}

void NimbRhEventWatcher::OnPurgeObject(CRhinoDoc& doc, CRhinoObject& object) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("{}", object);
  // Unlike add, delete and undelete, a purge marks the object without testing for render content.
  mark(object);
}

void NimbRhEventWatcher::OnUpdateObjectMesh(CRhinoDoc& doc, CRhinoObject& object, ON::mesh_type meshType) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("Obj:{},MeshType:{}", object.Id(), static_cast<int>(meshType));
  // A mesh update marks the object whatever the mesh type. The mesh type is only logged.
  mark(object);
}

// --- Table events ---

void NimbRhEventWatcher::InstanceDefinitionTableEvent(idef_event type, const CRhinoInstanceDefinitionTable& table,
                                                      int index, const CRhinoInstanceDefinition* oldDefinition) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(table.Document())) return;
  NIMB_LOG_INFO("EventType:{}", type);
  // Added and undeleted definitions are read from the table at index. A deleted one is taken from
  // oldDefinition. A null entry marks nothing, and other event kinds are ignored.
  switch (type) {
    case idef_added:
    case idef_undeleted:
      if (const CRhinoInstanceDefinition* d = table[index]) m_changeSet->markComponentAdded(*d);
      break;
    case idef_deleted:
      if (oldDefinition != nullptr) m_changeSet->markComponentDeleted(*oldDefinition);
      break;
    case idef_modified:
      if (const CRhinoInstanceDefinition* d = table[index]) m_changeSet->markComponentModified(*d);
      break;
    default:
      break;
  }
}

void NimbRhEventWatcher::MaterialTableEvent(material_event type, const CRhinoMaterialTable& table, int index) {
  requireUiThread(UiOperation::watcherHandler);
  const CRhinoDoc& doc = table.Document();
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("EventType:{}, MtlIndex:{}", type, index);
  // Only a modified material with an index inside the table goes further; other material events
  // are only logged.
  if (type != material_modified || index < 0 || index >= table.MaterialCount()) return;
  const CRhinoMaterial& material = table[index];
  ON_SimpleArray<CRhinoObject*> users;
  doc.LookupObject(material, users);
  // Every object the document finds using the material is marked, with no render-content test.
  for (int i = 0; i < users.Count(); ++i) mark(*users[i]);
  // The index is remembered until OnEndCommand clears it, so a later attribute change in the same
  // command can still count it.
  m_commandMaterials.insert(index);
  // The material's render-content instance id is added to the change set's changed materials as
  // well.
  m_changeSet->addChangedMaterial(RhRdkMaterialInstanceId(doc, material));
}

void NimbRhEventWatcher::TextureMappingTableEvent(texture_mapping_event type, const CRhinoTextureMappingTable& table,
                                                  int index) {
  requireUiThread(UiOperation::watcherHandler);
  const CRhinoDoc& doc = table.Document();
  if (!tracking(doc)) return;
  NIMB_LOG_INFO("EventType:{}", type);
  // Only a modified mapping with an index inside the table is handled; the mapping is then matched
  // by its id.
  if (type != tm_modified || index < 0 || index >= table.TextureMappingCount()) return;
  const ON_UUID mappingId = table[index].Id();
  // Normal, locked and hidden objects (not deleted ones), under any render application.
  std::vector<const CRhinoObject*> users;
  CRhinoObjectIterator it(doc,
                          CRhinoObjectIterator::normal_objects | CRhinoObjectIterator::locked_objects |
                              CRhinoObjectIterator::hidden_objects,
                          CRhinoObjectIterator::active_objects);
  for (const CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) {
    const auto& refs = o->Attributes().m_rendering_attributes.m_mappings;
    bool uses = false;
    // Both loops stop at the first channel whose mapping id matches. For example, with one mapping
    // reference whose second channel matches, uses becomes true at c = 1 and both loops end.
    for (int r = 0; r < refs.Count() && !uses; ++r) {
      const auto& channels = refs[r].m_mapping_channels;
      for (int c = 0; c < channels.Count() && !uses; ++c) uses = channels[c].m_mapping_id == mappingId;
    }
    if (uses) users.push_back(o);
  }
  // Objects are marked only after the iteration over the document has finished.
  for (const CRhinoObject* o : users) mark(*o);
}

void NimbRhEventWatcher::GroupTableEvent(group_event type, const CRhinoGroupTable& table, int) {
  requireUiThread(UiOperation::watcherHandler);
  if (!tracking(table.Document())) return;
  // Group events are only logged; no object is marked.
  NIMB_LOG_INFO("EventType: {}", type);
}

// --- Statistics names ---

std::string textureMappingName(Nimb::Stats::TextureMapping mapping) {
  // The names are indexed by the enumeration's integer value, with 16 entries from 0 to 15.
  static const std::array<const char*, 16> names = {"Repeat",
                                                    "Rotation",
                                                    "Offset",
                                                    "Wcs",
                                                    "Emap",
                                                    "WcsBox",
                                                    "Screen",
                                                    "srfp_mapping",
                                                    "plane_mapping",
                                                    "cylinder_mapping",
                                                    "sphere_mapping",
                                                    "box_mapping",
                                                    "mesh_mapping_primitive",
                                                    "srf_mapping_primitive",
                                                    "brep_mapping_primitive",
                                                    "ocs_mapping"};
  const int i = static_cast<int>(mapping);
  // The value is range-checked before indexing. Value 3 gives "Wcs"; a negative value or 16 and
  // above gives "".
  return i >= 0 && i < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(i)] : "";
}
