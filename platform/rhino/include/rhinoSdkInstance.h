#pragma once

#include <vector>

#include "opennurbs.h"
#include "rhinoSdkObject.h"

class CRhinoDoc;
class CRhinoInstanceDefinition;

// A block reference: a definition placed with a transform.
class CRhinoInstanceObject : public CRhinoObject {
 public:
  ON::object_type ObjectType() const override { return ON::instance_reference; }
  // Meshable when its definition holds a meshable object (nested references included), so the
  // full push takes block references the way Rhino does.
  bool IsMeshable(ON::mesh_type type) const override;
  const ON_Xform& InstanceXform() const { return m_xform; }
  // The definition's objects' boxes placed by the instance transform.
  ON_BoundingBox BoundingBox() const override;
  // The definition placed; null when it is missing.
  const CRhinoInstanceDefinition* InstanceDefinition() const;
  static const CRhinoInstanceObject* Cast(const CRhinoObject* object) {
    return dynamic_cast<const CRhinoInstanceObject*>(object);
  }
  std::unique_ptr<CRhinoObject> DuplicateRhinoObject() const override;
  // A reference moves by its placement transform.
  void TransformGeometry(const ON_Xform& xform) override { m_xform = xform * m_xform; }

  // Stand-in setters.
  void SetInstanceXform(const ON_Xform& xform) { m_xform = xform; }
  void SetInstanceDefinitionId(const ON_UUID& id) { m_definitionId = id; }
  const ON_UUID& InstanceDefinitionId() const { return m_definitionId; }

 private:
  ON_Xform m_xform;
  ON_UUID m_definitionId = ON_nil_uuid;
};

// A block definition: a list of objects (owned by the document, marked as definition geometry).
class CRhinoInstanceDefinition {
 public:
  explicit CRhinoInstanceDefinition(CRhinoDoc* doc) : m_doc(doc) {}
  const ON_UUID& Id() const { return m_id; }
  const ON_wString& Name() const { return m_name; }
  int Index() const { return m_index; }
  bool IsDeleted() const { return m_deleted; }
  bool IsHidden() const { return m_hidden; }
  int ObjectCount() const { return static_cast<int>(m_objects.size()); }
  // Object i, or null for an invalid index or an object that no longer exists.
  const CRhinoObject* Object(int index) const;
  int GetObjects(ON_SimpleArray<const CRhinoObject*>& objects) const;
  // References placed in the document (whereToLook 0: top-level objects and nested definitions).
  int GetReferences(ON_SimpleArray<const CRhinoInstanceObject*>& references, int whereToLook = 0) const;
  // Definitions that hold a reference to this one directly.
  int GetContainers(ON_SimpleArray<const CRhinoInstanceDefinition*>& containers) const;
  // Whether references use the definition: 0 any, 1 top-level references in the document,
  // 2 references inside other definitions.
  bool InUse(int whereToLook) const;
  // True when an object of the definition lies on the layer with that index.
  bool UsesLayer(int layerIndex) const;

  // Stand-in setters.
  void SetId(const ON_UUID& id) { m_id = id; }
  void SetName(const wchar_t* name) { m_name = ON_wString(name); }
  void SetIndex(int index) { m_index = index; }
  void SetDeleted(bool deleted) { m_deleted = deleted; }
  void SetHidden(bool hidden) { m_hidden = hidden; }
  void AddObjectId(const ON_UUID& id) { m_objects.push_back(id); }
  // The ids of the definition's objects, in order; replacing them edits the definition's geometry
  // (then tell the table: ModifyInstanceDefinition).
  const std::vector<ON_UUID>& ObjectIds() const { return m_objects; }
  void SetObjectIds(std::vector<ON_UUID> ids) { m_objects = std::move(ids); }

 private:
  CRhinoDoc* m_doc;
  ON_UUID m_id = ON_nil_uuid;
  ON_wString m_name;
  int m_index = -1;
  bool m_deleted = false;
  bool m_hidden = false;
  std::vector<ON_UUID> m_objects;
};

// The document's block definitions by index.
class CRhinoInstanceDefinitionTable {
 public:
  // The document the table belongs to.
  CRhinoDoc& Document() const { return *m_doc; }
  // Stand-in: set by the document that holds the table.
  void AttachDocument(CRhinoDoc* doc) { m_doc = doc; }
  int InstanceDefinitionCount() const { return static_cast<int>(m_definitions.size()); }
  const CRhinoInstanceDefinition* operator[](int index) const {
    return index >= 0 && index < InstanceDefinitionCount() ? m_definitions[index].get() : nullptr;
  }
  // Index of the definition with that id, -1 when none.
  int FindInstanceDefinition(const ON_UUID& id, bool ignoreDeleted = true) const;
  // Stand-in: takes a definition, sets its index and answers it.
  int AddInstanceDefinition(std::unique_ptr<CRhinoInstanceDefinition> definition);
  CRhinoInstanceDefinition* DefinitionForEditing(int index) {
    return index >= 0 && index < InstanceDefinitionCount() ? m_definitions[index].get() : nullptr;
  }
  // Stand-in: mark deleted / not deleted, or tell that a definition was edited (through
  // DefinitionForEditing); each raises its event. False for an invalid index.
  bool DeleteInstanceDefinition(int index);
  bool UndeleteInstanceDefinition(int index);
  bool ModifyInstanceDefinition(int index);

 private:
  CRhinoDoc* m_doc = nullptr;
  std::vector<std::unique_ptr<CRhinoInstanceDefinition>> m_definitions;
};
