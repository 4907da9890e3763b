// Custom render meshes as the Rhino 7 RDK offers them: a manager that answers whether an object
// has meshes supplied by a render or display plug-in, and fills a container with them. The Rhino 8
// SDK asks the object itself (CRhinoObject::HasCustomRenderMeshes, RenderMeshes) and has no such
// manager; this header declares nothing in the Rhino 8 build.
#pragma once

#if NIMB_RHINO_VERSION < 8

#include <memory>
#include <vector>

#include "opennurbs.h"

class CRhinoDoc;
class CRhinoObject;
class CRhRdkMaterial;
class CDisplayPipelineAttributes;

// The custom render meshes of one object: one owner and one instance transform for the whole
// container, a mesh and a material (may be null) per index. Made, filled and read on one thread.
class CRhRdkCustomRenderMeshes {
 public:
  explicit CRhRdkCustomRenderMeshes(const CRhinoObject& object);
  ~CRhRdkCustomRenderMeshes();
  CRhRdkCustomRenderMeshes(const CRhRdkCustomRenderMeshes&) = delete;
  CRhRdkCustomRenderMeshes& operator=(const CRhRdkCustomRenderMeshes&) = delete;

  int Count() const;
  // The object the meshes belong to; may be null.
  const CRhinoObject* Object() const;
  // Null outside [0, Count()).
  const ON_Mesh* Mesh(int index) const;
  const CRhRdkMaterial* Material(int index) const;
  ON_Xform GetInstanceTransform() const;

  // --- Filled by the manager ---
  // The object the container was made for.
  const CRhinoObject& QueriedObject() const { return m_queried; }
  void SetOwner(const CRhinoObject* owner) { m_owner = owner; }
  void SetInstanceTransform(const ON_Xform& xform) { m_xform = xform; }
  void Add(std::shared_ptr<const ON_Mesh> mesh, const CRhRdkMaterial* material);

 private:
  const CRhinoObject& m_queried;
  const CRhinoObject* m_owner = nullptr;
  ON_Xform m_xform = ON_Xform(1.0);
  std::vector<std::pair<std::shared_ptr<const ON_Mesh>, const CRhRdkMaterial*>> m_meshes;
};

// The RDK's custom render mesh manager. Thread contract: both operations may be called from
// several threads at once while the document is not being edited.
class IRhRdkCustomRenderMeshManager {
 public:
  virtual ~IRhRdkCustomRenderMeshManager() = default;
  // True when a plug-in supplies custom meshes for the object, seen in that viewport by the
  // requesting renderer. Attributes may be null.
  virtual bool HasCustomMeshes(const ON_Viewport& viewport, const CRhinoObject& object, const CRhinoDoc& doc,
                               const ON_UUID& requestingRenderer, const CDisplayPipelineAttributes* attributes,
                               unsigned int flags) const = 0;
  // Fills the container with the custom meshes of its object; false when there are none.
  virtual bool CustomMeshes(const ON_Viewport& viewport, const ON_UUID& requestingRenderer, const CRhinoDoc& doc,
                            CRhRdkCustomRenderMeshes& meshes, const CDisplayPipelineAttributes* attributes,
                            unsigned int flags) const = 0;
};

IRhRdkCustomRenderMeshManager& RhRdkCustomRenderMeshManager();

#endif
