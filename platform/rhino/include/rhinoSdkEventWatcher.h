// Event watchers: a document event watcher, an idle watcher and a view-modified-free subset.
//
// A watcher gets events only while it is registered and enabled. Registration lives with the
// object: destroying a watcher unregisters it, so no event reaches a destroyed watcher.
// Every event is raised on the user-interface thread; none of these classes is thread-safe.
#pragma once

#include "opennurbs.h"
#include "rhinoSdkCommand.h"
#include "windows.h"

class CRhinoDoc;
class CRhinoObject;
class CRhinoView;
class CRhinoAppSettings;
class CRhinoLayerTable;
class CRhinoMaterialTable;
class CRhinoLightTable;
class CRhinoGroupTable;
class CRhinoTextureMappingTable;
class CRhinoInstanceDefinitionTable;
class CRhinoInstanceDefinition;

// The attributes an attribute-change event hands over (the object's attributes before the change).
class CRhinoObjectAttributes : public ON_3dmObjectAttributes {
 public:
  CRhinoObjectAttributes() = default;
  explicit CRhinoObjectAttributes(const ON_3dmObjectAttributes& a) : ON_3dmObjectAttributes(a) {}
};

// Document, object, table and command events. Every event has an empty default.
class CRhinoEventWatcher {
 public:
  enum layer_event { layer_added = 0, layer_deleted = 1, layer_undeleted = 2, layer_modified = 3, layer_sorted = 4 };
  enum idef_event { idef_added = 0, idef_deleted = 1, idef_undeleted = 2, idef_modified = 3, idef_sorted = 4 };
  enum material_event {
    material_added = 0,
    material_deleted = 1,
    material_undeleted = 2,
    material_modified = 3,
    material_sorted = 4
  };
  enum group_event { group_added = 0, group_deleted = 1, group_undeleted = 2, group_modified = 3, group_sorted = 4 };
  enum light_event { light_added = 0, light_deleted = 1, light_undeleted = 2, light_modified = 3, light_sorted = 4 };
  enum texture_mapping_event {
    tm_added = 0,
    tm_deleted = 1,
    tm_undeleted = 2,
    tm_modified = 3,
  };

  CRhinoEventWatcher() = default;
  virtual ~CRhinoEventWatcher();
  CRhinoEventWatcher(const CRhinoEventWatcher&) = delete;
  CRhinoEventWatcher& operator=(const CRhinoEventWatcher&) = delete;

  void Register();
  void UnRegister();
  void Enable(bool enable) { m_enabled = enable; }
  bool IsRegistered() const { return m_registered; }
  bool IsEnabled() const { return m_enabled; }

  virtual void OnCloseDocument(CRhinoDoc&) {}
  virtual void OnNewDocument(CRhinoDoc&) {}
  virtual void OnBeginOpenDocument(CRhinoDoc&, const wchar_t*, BOOL /*merge*/, BOOL /*reference*/) {}
  virtual void OnEndOpenDocument(CRhinoDoc&, const wchar_t*, BOOL /*merge*/, BOOL /*reference*/) {}
  virtual void OnDocumentPropertiesChanged(CRhinoDoc&) {}
  virtual void OnAppSettingsChanged(const CRhinoAppSettings&) {}
  virtual void OnSetActiveView(CRhinoView*) {}
  virtual void OnBeginCommand(const CRhinoCommand&, const CRhinoCommandContext&) {}
  virtual void OnEndCommand(const CRhinoCommand&, const CRhinoCommandContext&, CRhinoCommand::result) {}
  virtual void OnAddObject(CRhinoDoc&, CRhinoObject&) {}
  virtual void OnDeleteObject(CRhinoDoc&, CRhinoObject&) {}
  virtual void OnReplaceObject(CRhinoDoc&, CRhinoObject& /*old*/, CRhinoObject& /*new*/) {}
  virtual void OnUnDeleteObject(CRhinoDoc&, CRhinoObject&) {}
  virtual void OnPurgeObject(CRhinoDoc&, CRhinoObject&) {}
  virtual void OnModifyObjectAttributes(CRhinoDoc&, CRhinoObject&, const CRhinoObjectAttributes& /*old*/) {}
  virtual void OnUpdateObjectMesh(CRhinoDoc&, CRhinoObject&, ON::mesh_type) {}
  virtual void LayerTableEvent(layer_event, const CRhinoLayerTable&, int /*index*/, const ON_Layer* /*old*/) {}
  virtual void InstanceDefinitionTableEvent(idef_event, const CRhinoInstanceDefinitionTable&, int /*index*/,
                                            const CRhinoInstanceDefinition* /*old*/) {}
  virtual void MaterialTableEvent(material_event, const CRhinoMaterialTable&, int /*index*/) {}
  virtual void LightTableEvent(light_event, const CRhinoLightTable&, int /*index*/, const ON_Light* /*old*/) {}
  virtual void TextureMappingTableEvent(texture_mapping_event, const CRhinoTextureMappingTable&, int /*index*/) {}
  virtual void GroupTableEvent(group_event, const CRhinoGroupTable&, int /*index*/) {}

 private:
  bool m_registered = false;
  bool m_enabled = false;
};

// Called while the application is idle (a loop round that found nothing else to do).
class CRhinoIsIdle {
 public:
  class CParameters {
   public:
    unsigned int m_idle_count = 0;  // idle rounds since the watcher was registered
  };

  explicit CRhinoIsIdle(ON_UUID plugInId) : m_plugInId(plugInId) {}
  virtual ~CRhinoIsIdle();
  CRhinoIsIdle(const CRhinoIsIdle&) = delete;
  CRhinoIsIdle& operator=(const CRhinoIsIdle&) = delete;

  virtual void Notify(const CParameters& params) = 0;

  void Register();
  void UnRegister();
  void Enable(bool enable) { m_enabled = enable; }
  bool IsRegistered() const { return m_idleKey != 0; }
  bool IsEnabled() const { return m_enabled; }
  ON_UUID PlugInId() const { return m_plugInId; }

 private:
  ON_UUID m_plugInId;
  int m_idleKey = 0;
  bool m_enabled = false;
  unsigned int m_count = 0;
};
