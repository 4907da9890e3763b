#pragma once

#include "opennurbs_color.h"
#include "opennurbs_object.h"
#include "opennurbs_string.h"
#include "opennurbs_uuid.h"

// What every table entry of a model has: a name, an id, its index in its table, and a deleted mark.
class ON_ModelComponent : public ON_Object {
 public:
  const ON_wString& Name() const { return m_name; }
  void SetName(const wchar_t* name) { m_name = ON_wString(name); }
  const ON_UUID& Id() const { return m_id; }
  void SetId(const ON_UUID& id) { m_id = id; }
  int Index() const { return m_index; }
  void SetIndex(int index) { m_index = index; }
  bool IsDeleted() const { return m_deleted; }
  void SetDeleted(bool deleted) { m_deleted = deleted; }

 private:
  ON_wString m_name;
  ON_UUID m_id = ON_nil_uuid;
  int m_index = -1;
  bool m_deleted = false;
};

// A layer. IsVisible is the layer's own switch; ModelIsVisible is its visibility in model views,
// which the document clears as well when a parent layer is hidden.
class ON_Layer : public ON_ModelComponent {
 public:
  const ON_UUID& ParentLayerId() const { return m_parentId; }
  void SetParentLayerId(const ON_UUID& id) { m_parentId = id; }
  bool IsVisible() const { return m_visible; }
  void SetVisible(bool visible) { m_visible = visible; }
  // Out of line, as in the library, so that a module's imports show whether it asks.
  bool ModelIsVisible() const;
  void SetModelVisible(bool visible) { m_modelVisible = visible; }
  bool IsLocked() const { return m_locked; }
  void SetLocked(bool locked) { m_locked = locked; }
  ON_Color Color() const { return m_color; }
  void SetColor(ON_Color c) { m_color = c; }
  // Index into the document's material table; -1 for the default material.
  int RenderMaterialIndex() const { return m_materialIndex; }
  void SetRenderMaterialIndex(int index) { m_materialIndex = index; }

 private:
  ON_UUID m_parentId = ON_nil_uuid;
  int m_materialIndex = -1;
  bool m_visible = true;
  bool m_modelVisible = true;
  bool m_locked = false;
  ON_Color m_color;
};

// A group of objects.
class ON_Group : public ON_ModelComponent {
 public:
  bool IsHidden() const { return m_hidden; }
  void SetHidden(bool hidden) { m_hidden = hidden; }

 private:
  bool m_hidden = false;
};
