#pragma once

#include <memory>
#include <vector>

#include "opennurbs.h"
#include "rhinoSdkObject.h"

// A light object of the document.
class CRhinoLight : public CRhinoObject {
 public:
  ON::object_type ObjectType() const override { return ON::light_object; }
  bool IsMeshable(ON::mesh_type) const override { return false; }
  const ON_Light& Light() const { return m_light; }
  void SetLight(const ON_Light& light) { m_light = light; }
  std::unique_ptr<CRhinoObject> DuplicateRhinoObject() const override;
  // Moves the light's location and turns its direction and extents.
  void TransformGeometry(const ON_Xform& xform) override;

 private:
  ON_Light m_light;
};

// The document's lights by index (the objects themselves belong to the document). Reads are
// thread-safe while the table is not edited.
class CRhinoLightTable {
 public:
  // The document the table belongs to.
  CRhinoDoc& Document() const { return *m_doc; }
  // Stand-in: set by the document that holds the table.
  void AttachDocument(CRhinoDoc* doc) { m_doc = doc; }
  int LightCount() const { return static_cast<int>(m_lights.size()); }
  const CRhinoLight& operator[](int index) const { return *m_lights.at(index); }
  // Index of the light (object) with that id, -1 when none (deleted ones count as none when asked).
  int FindLight(const ON_UUID& id, bool ignoreDeleted = true) const;
  // Stand-in: lists a light the document already holds (CRhinoDoc::AddObject), raises the light
  // table's added event and answers its index.
  int AddLight(CRhinoLight* light);
  // Gives the light at the index new settings (its id stays) and raises the modified event with
  // the old settings. False for an invalid index.
  bool ModifyLight(const ON_Light& light, int index);
  // Deletes the light at the index (its object becomes deleted) and raises the deleted event.
  // False for an invalid index or a light already deleted.
  bool DeleteLight(int index);

 private:
  CRhinoDoc* m_doc = nullptr;
  std::vector<CRhinoLight*> m_lights;
};

// Document properties: the named views.
class CRhinoDocProperties {
 public:
#if NIMB_RHINO_VERSION >= 8
  // Rhino 8 only: Rhino 7 walks NamedView until it answers null.
  int NamedViewCount() const;
#endif
  // The named view at that index; null outside [0, number of named views).
  const ON_3dmView* NamedView(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < m_namedViews.size() ? &m_namedViews[static_cast<std::size_t>(index)]
                                                                              : nullptr;
  }
  // Stand-in: appends a named view.
  void AddNamedView(const ON_3dmView& view);
  // Stand-in: replaces or removes the named view at an index; false outside [0, NamedViewCount()).
  bool ModifyNamedView(int index, const ON_3dmView& view);
  bool DeleteNamedView(int index);

 private:
  std::vector<ON_3dmView> m_namedViews;
};
