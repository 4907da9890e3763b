#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "opennurbs.h"

class CRhinoDoc;
class CRhinoLayer;
class CRhRdkMaterial;
class CRhRdkObjectAncestry;
class CDisplayPipelineAttributes;
class ON_Viewport;
namespace RhRdk::CustomRenderMeshes {
class IRenderMeshes;
}

// A document object. The document owns its objects; the plug-in holds them only for the length
// of one call or one push.
//
// Thread contract: every const member may be called from several threads at once while the
// document is not being edited (the push reads the document from task-graph workers). Mesh
// creation (CreateMeshes, const in this stand-in) is serialised per object, and meshes already
// handed out stay valid and unchanged for the object's life. The stand-in setters (marked) are
// for the host and tests, on the user-interface thread, before anything reads the object.
class CRhinoObject {
 public:
  CRhinoObject() = default;
  virtual ~CRhinoObject();
  CRhinoObject(const CRhinoObject&) = delete;
  CRhinoObject& operator=(const CRhinoObject&) = delete;

  ON_UUID Id() const { return m_attributes.m_uuid; }
  // A number unique in the process, growing in the order objects were added to documents; 0
  // before the object is added.
  unsigned int RuntimeSerialNumber() const { return m_serialNumber; }
  virtual ON::object_type ObjectType() const { return ON::unknown_object_type; }
  // True when the object has, or can create, meshes of that type (any_mesh: of any type).
  virtual bool IsMeshable(ON::mesh_type type) const;
  bool IsInstanceDefinitionGeometry() const { return m_isIdefGeometry; }
  void SetInstanceDefinitionGeometry(bool value) { m_isIdefGeometry = value; }
  const ON_3dmObjectAttributes& Attributes() const { return m_attributes; }
  ON_3dmObjectAttributes& AttributesForEditing() { return m_attributes; }

  // The document the object belongs to; null before it is added.
  CRhinoDoc* Document() const { return m_doc; }
  bool IsDeleted() const { return m_deleted; }
  // Added to a document and not deleted.
  bool IsActiveInDocument() const { return m_doc != nullptr && !m_deleted; }
  // The object's name (its attributes' name).
  const ON_wString& Name() const { return m_attributes.m_name; }
  // The object's own visibility: its attributes are visible and its mode is not hidden. A
  // hidden layer does not enter here (test ObjectLayer()).
  bool IsVisible() const;
  bool IsHidden() const { return !IsVisible(); }
  bool IsLocked() const { return m_attributes.Mode() == ON::object_mode::locked_object; }
  // A reference object: it comes from a linked (worksession) model.
  bool IsReference() const { return m_reference; }
  // The layer at the attributes' layer index; the document's default layer for an invalid index
  // or an object without document.
  const CRhinoLayer& ObjectLayer() const;

  // Meshes of a type that exist now; answers their count. The pointers stay valid for the
  // object's life.
  int GetMeshes(ON::mesh_type type, ON_SimpleArray<const ON_Mesh*>& meshes) const;
  // Creates meshes of a type when the object has none; answers the number it now has.
  int CreateMeshes(ON::mesh_type type, const ON_MeshParameters& parameters, bool ignoreCustom = false) const;
  ON_MeshParameters GetRenderMeshParameters() const { return ON_MeshParameters(); }

#if NIMB_RHINO_VERSION >= 8
  // Custom render meshes (Rhino 8 only; Rhino 7 asks the RDK's custom render mesh manager).
  // Every pointer argument may be null.
  bool HasCustomRenderMeshes(ON::mesh_type type, const ON_Viewport* viewport, unsigned int* flags,
                             const ON_UUID* plugInId, const CDisplayPipelineAttributes* attributes) const;
  std::shared_ptr<const RhRdk::CustomRenderMeshes::IRenderMeshes> RenderMeshes(
      ON::mesh_type type, const ON_Viewport* viewport, const CRhRdkObjectAncestry* ancestry, unsigned int* flags,
      const ON_UUID* plugInId, const CDisplayPipelineAttributes* attributes,
      std::shared_ptr<const RhRdk::CustomRenderMeshes::IRenderMeshes> previous) const;
#endif

  // Per-component (sub-object) materials.
  bool HasSubObjectMaterials() const { return !m_componentMaterials.empty(); }
  // The components that carry a material of their own, in the order they were set.
  int GetSubObjectMaterialComponents(ON_SimpleArray<ON_COMPONENT_INDEX>& components) const;

  // The render material of the object, or of one component (a default component index names the
  // whole object). Material from layer: the layer's material; from object or from parent: the
  // object's own. Null when there is none. The renderer id and attributes are not used.
  virtual const CRhRdkMaterial* ObjectRdkMaterial(const ON_COMPONENT_INDEX& component, const ON_UUID& rendererId,
                                                  const ON_3dmObjectAttributes* attributes = nullptr) const;

  // Selection: 0 not selected, 1 selected, 2 selected persistently (the stand-in only knows 1).
  // With checkSubObjects, an object of which only components are selected also counts (as 1).
  int IsSelected(bool checkSubObjects = false) const {
    return m_selected ? 1 : (checkSubObjects && m_subObjectSelected ? 1 : 0);
  }
  // The tight world bounding box of the object's render geometry (render meshes, made on demand
  // ones, custom render meshes); empty when it has none.
  virtual ON_BoundingBox BoundingBox() const;

  // The object with that id in the document with that serial number, or null.
  static const CRhinoObject* FromId(unsigned int docSerialNumber, const ON_UUID& id);

  // --- Stand-in setters (host loader and tests) ---
  void SetDocument(CRhinoDoc* doc) { m_doc = doc; }
  void SetRuntimeSerialNumber(unsigned int serialNumber) { m_serialNumber = serialNumber; }
  void SetDeleted(bool deleted) { m_deleted = deleted; }
  void SetReference(bool reference) { m_reference = reference; }
  void SetSelected(bool selected) { m_selected = selected; }
  // Only components of the object are selected (not the object itself).
  void SetSubObjectSelected(bool selected) { m_subObjectSelected = selected; }
  // Meshes the object holds now (replacing frees the old ones: only before anything reads them).
  void SetCachedMeshes(ON::mesh_type type, std::vector<std::shared_ptr<const ON_Mesh>> meshes);
  // Meshes CreateMeshes makes (copies of these) when the object has none of that type.
  void SetCreatableMeshes(ON::mesh_type type, std::vector<std::shared_ptr<const ON_Mesh>> meshes);
  void SetCustomRenderMeshes(std::shared_ptr<const RhRdk::CustomRenderMeshes::IRenderMeshes> meshes);
  // The custom render meshes set above (the RDK stand-in's manager reads them in the Rhino 7 build).
  std::shared_ptr<const RhRdk::CustomRenderMeshes::IRenderMeshes> StoredCustomRenderMeshes() const { return m_custom; }
  void SetRdkMaterial(const CRhRdkMaterial* material) { m_rdkMaterial = material; }
  void SetComponentMaterial(const ON_COMPONENT_INDEX& component, const CRhRdkMaterial* material);
  // Number of CreateMeshes calls that made meshes (for tests).
  int MeshCreationCount() const;
  // A copy of the object outside any document: attributes (id included), meshes, materials and
  // flags (the SDK's form answers a pointer the caller owns). CRhinoDoc::TransformObject and the
  // host's edits build replacements from it.
  virtual std::unique_ptr<CRhinoObject> DuplicateRhinoObject() const;
  // Moves the object's geometry: its meshes (normals and double vertices too) and the instances
  // of its custom render meshes. Only on objects no reader holds yet (a duplicate).
  virtual void TransformGeometry(const ON_Xform& xform);

 protected:
  // Copies what every object has into a new object of the caller's class.
  void CopyObjectTo(CRhinoObject& copy) const;
  template <class T>
  std::unique_ptr<T> DuplicateAs() const {
    auto copy = std::make_unique<T>();
    CopyObjectTo(*copy);
    return copy;
  }

  ON_3dmObjectAttributes m_attributes;
  bool m_isIdefGeometry = false;

 private:
  using MeshList = std::vector<std::shared_ptr<const ON_Mesh>>;
  CRhinoDoc* m_doc = nullptr;
  unsigned int m_serialNumber = 0;
  bool m_deleted = false;
  bool m_reference = false;
  bool m_selected = false;
  bool m_subObjectSelected = false;
  // Refreshes m_meshTypes from the two lists; called with m_meshMutex held.
  void noteMeshTypes() const;

  mutable std::mutex m_meshMutex;
  mutable std::map<ON::mesh_type, MeshList> m_cached;
  std::map<ON::mesh_type, MeshList> m_creatable;
  // One bit per mesh type with a cached or creatable mesh, written under m_meshMutex whenever the
  // lists change: IsMeshable, asked of every object by a full push, reads it without the lock.
  mutable std::atomic<unsigned int> m_meshTypes{0};
  mutable int m_creations = 0;
  std::shared_ptr<const RhRdk::CustomRenderMeshes::IRenderMeshes> m_custom;
  const CRhRdkMaterial* m_rdkMaterial = nullptr;
  std::vector<std::pair<ON_COMPONENT_INDEX, const CRhRdkMaterial*>> m_componentMaterials;
};

// A mesh object: its render mesh is its own mesh.
class CRhinoMeshObject : public CRhinoObject {
 public:
  ON::object_type ObjectType() const override { return ON::mesh_object; }
  std::unique_ptr<CRhinoObject> DuplicateRhinoObject() const override { return DuplicateAs<CRhinoMeshObject>(); }
};

// A surface or polysurface: render meshes are made from it on demand.
class CRhinoBrepObject : public CRhinoObject {
 public:
  ON::object_type ObjectType() const override { return ON::brep_object; }
  std::unique_ptr<CRhinoObject> DuplicateRhinoObject() const override { return DuplicateAs<CRhinoBrepObject>(); }
};

// A curve: never meshable.
class CRhinoCurveObject : public CRhinoObject {
 public:
  ON::object_type ObjectType() const override { return ON::curve_object; }
  bool IsMeshable(ON::mesh_type) const override { return false; }
  std::unique_ptr<CRhinoObject> DuplicateRhinoObject() const override { return DuplicateAs<CRhinoCurveObject>(); }
};
