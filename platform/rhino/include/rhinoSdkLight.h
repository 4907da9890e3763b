#pragma once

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

 private:
  ON_Light m_light;
};

// The document's lights by index (the objects themselves belong to the document). Reads are
// thread-safe while the table is not edited.
class CRhinoLightTable {
 public:
  int LightCount() const { return static_cast<int>(m_lights.size()); }
  const CRhinoLight& operator[](int index) const { return *m_lights.at(index); }
  // Stand-in: lists a light the document already holds (CRhinoDoc::AddObject) and answers its index.
  int AddLight(CRhinoLight* light) {
    m_lights.push_back(light);
    return LightCount() - 1;
  }

 private:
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
  void AddNamedView(const ON_3dmView& view) { m_namedViews.push_back(view); }

 private:
  std::vector<ON_3dmView> m_namedViews;
};
