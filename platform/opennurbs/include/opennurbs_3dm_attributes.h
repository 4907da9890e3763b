#pragma once

#include "opennurbs_array.h"
#include "opennurbs_defines.h"
#include "opennurbs_object.h"
#include "opennurbs_string.h"
#include "opennurbs_texture_mapping.h"
#include "opennurbs_uuid.h"

// Attributes of a model object: identity, layer, material source, visibility, groups.
class ON_3dmObjectAttributes : public ON_Object {
 public:
  ON_UUID m_uuid = ON_nil_uuid;
  int m_layer_index = 0;
  int m_material_index = -1;
  // Model space for ordinary objects; no_space for objects that live in neither space.
  ON::active_space m_space = ON::active_space::model_space;
  ON_ObjectRenderingAttributes m_rendering_attributes;
  ON_wString m_name;

  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  ON::object_material_source MaterialSource() const { return m_materialSource; }
  void SetMaterialSource(ON::object_material_source source) { m_materialSource = source; }
  ON::object_mode Mode() const { return m_mode; }
  void SetMode(ON::object_mode mode) { m_mode = mode; }

  // Groups, innermost first as added; the top group is the last one, -1 without groups.
  int GroupCount() const { return m_groups.Count(); }
  int TopGroup() const { return m_groups.Count() > 0 ? m_groups[m_groups.Count() - 1] : -1; }
  void AddToGroup(int groupIndex) { m_groups.Append(groupIndex); }
  void RemoveFromAllGroups() { m_groups.Empty(); }
  int GetGroupList(ON_SimpleArray<int>& groups) const {
    groups = m_groups;
    return groups.Count();
  }

 private:
  bool m_visible = true;
  ON::object_material_source m_materialSource = ON::object_material_source::material_from_layer;
  ON::object_mode m_mode = ON::object_mode::normal_object;
  ON_SimpleArray<int> m_groups;
};
