// The document event watcher: turns Rhino's document events into marks in the change set while a
// live-sync session tracks changes, logs the events it sees, and hands the closing of the
// document over to the session controller.
//
// One watcher lives as long as the session controller; it is registered and enabled for the
// plug-in's life and marks only while it holds a change set (setChangeSet). Destroying it
// unregisters it. Thread contract: user-interface thread only, as Rhino raises every event there;
// no member takes a lock.
#pragma once

#include <set>
#include <string>

#include "nimbStats.h"
#include "rhinoSdk.h"

class ChangeSet;

// What the watcher asks of the session controller when the document closes.
class DocumentCloseTarget {
 public:
  virtual ~DocumentCloseTarget() = default;
  // True while a session with a renderer handle and a push engine tracks changes.
  virtual bool isTrackingSession() const = 0;
  // Reports the "statistics" usage event of the running session.
  virtual void reportStatistics() = 0;
  // Stops the session; safe (and successful) without one.
  virtual void stop() = 0;
};

class NimbRhEventWatcher : public CRhinoEventWatcher {
 public:
  NimbRhEventWatcher() = default;
  ~NimbRhEventWatcher() override;

  // The change set to fill; not owned. Null stops all marking.
  void setChangeSet(ChangeSet* changeSet) { m_changeSet = changeSet; }
  ChangeSet* changeSet() const { return m_changeSet; }
  // The controller told when the document closes; not owned, may be null.
  void setCloseTarget(DocumentCloseTarget* target) { m_closeTarget = target; }
  // Material table indices modified during the current command.
  const std::set<int>& commandMaterials() const { return m_commandMaterials; }

  void OnCloseDocument(CRhinoDoc& doc) override;
  void OnNewDocument(CRhinoDoc& doc) override;
  void OnBeginOpenDocument(CRhinoDoc& doc, const wchar_t* fileName, BOOL merge, BOOL reference) override;
  void OnEndOpenDocument(CRhinoDoc& doc, const wchar_t* fileName, BOOL merge, BOOL reference) override;
  void OnDocumentPropertiesChanged(CRhinoDoc& doc) override;
  void OnAppSettingsChanged(const CRhinoAppSettings& settings) override;
  void OnSetActiveView(CRhinoView* view) override;
  void OnBeginCommand(const CRhinoCommand& command, const CRhinoCommandContext& context) override;
  void OnEndCommand(const CRhinoCommand& command, const CRhinoCommandContext& context,
                    CRhinoCommand::result result) override;
  void OnAddObject(CRhinoDoc& doc, CRhinoObject& object) override;
  void OnDeleteObject(CRhinoDoc& doc, CRhinoObject& object) override;
  void OnReplaceObject(CRhinoDoc& doc, CRhinoObject& oldObject, CRhinoObject& newObject) override;
  void OnUnDeleteObject(CRhinoDoc& doc, CRhinoObject& object) override;
  void OnPurgeObject(CRhinoDoc& doc, CRhinoObject& object) override;
  void OnModifyObjectAttributes(CRhinoDoc& doc, CRhinoObject& object,
                                const CRhinoObjectAttributes& oldAttributes) override;
  void OnUpdateObjectMesh(CRhinoDoc& doc, CRhinoObject& object, ON::mesh_type meshType) override;
  void LayerTableEvent(layer_event type, const CRhinoLayerTable& table, int index,
                       const ON_Layer* oldSettings) override;
  void InstanceDefinitionTableEvent(idef_event type, const CRhinoInstanceDefinitionTable& table, int index,
                                    const CRhinoInstanceDefinition* oldDefinition) override;
  void MaterialTableEvent(material_event type, const CRhinoMaterialTable& table, int index) override;
  void TextureMappingTableEvent(texture_mapping_event type, const CRhinoTextureMappingTable& table, int index) override;
  void GroupTableEvent(group_event type, const CRhinoGroupTable& table, int index) override;

 private:
  // A change set is held and the document is not being read.
  bool tracking(const CRhinoDoc& doc) const;
  void mark(const CRhinoObject& object);

  ChangeSet* m_changeSet = nullptr;
  DocumentCloseTarget* m_closeTarget = nullptr;
  std::set<int> m_commandMaterials;
};

// The tests of the object and layer events that differ between the deliverables.
// True when an attribute change of a tracked object must resend it.
bool attributeChangeMatters(const ON_3dmObjectAttributes& now, const ON_3dmObjectAttributes& oldAttributes,
                            const std::set<int>& commandMaterials);
// True when a layer's change of visibility shows in the render.
bool layerVisibilityChanged(const ON_Layer& layer, const ON_Layer& oldSettings);

// The statistics name of a texture-mapping kind; "" for a value outside the table.
std::string textureMappingName(Nimb::Stats::TextureMapping mapping);
