#pragma once

#include "opennurbs.h"

// A document object. The document owns its objects; the plug-in holds them only for the
// length of one call on the user-interface thread.
class CRhinoObject {
 public:
  CRhinoObject() = default;
  virtual ~CRhinoObject() = default;
  CRhinoObject(const CRhinoObject&) = delete;
  CRhinoObject& operator=(const CRhinoObject&) = delete;

  ON_UUID Id() const { return m_attributes.m_uuid; }
  virtual ON::object_type ObjectType() const { return ON::unknown_object_type; }
  virtual bool IsMeshable(ON::mesh_type) const { return false; }
  bool IsInstanceDefinitionGeometry() const { return m_isIdefGeometry; }
  void SetInstanceDefinitionGeometry(bool value) { m_isIdefGeometry = value; }
  const ON_3dmObjectAttributes& Attributes() const { return m_attributes; }
  ON_3dmObjectAttributes& AttributesForEditing() { return m_attributes; }

 protected:
  ON_3dmObjectAttributes m_attributes;
  bool m_isIdefGeometry = false;
};
