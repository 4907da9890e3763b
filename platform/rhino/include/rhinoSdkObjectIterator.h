#pragma once

#include "rhinoSdkObject.h"

class CRhinoDoc;

// Walks the document's objects in the order they were added, with state and category filters.
// Deleted objects, hidden objects (by themselves or by a layer hidden in the model) and block
// definition geometry pass only when their state bit is asked for; reference objects only with
// the reference category. Use on the user-interface thread.
class CRhinoObjectIterator {
 public:
  enum object_state : unsigned int {
    undefined_object_state = 0,
    normal_objects = 1,
    locked_objects = 2,
    hidden_objects = 4,
    idef_objects = 8,
    deleted_objects = 16,
    normal_or_locked_objects = 3,
    all_objects = 0xFFFFFFFF
  };
  enum object_category : unsigned int {
    undefined_object_category = 0,
    active_objects = 1,
    reference_objects = 2,
    active_and_reference_objects = 3
  };

  CRhinoObjectIterator(const CRhinoDoc& doc, object_state state = normal_or_locked_objects,
                       object_category category = active_and_reference_objects);
  CRhinoObjectIterator(const CRhinoDoc& doc, unsigned int state, unsigned int category)
      : CRhinoObjectIterator(doc, static_cast<object_state>(state), static_cast<object_category>(category)) {}

  // Restricts the walk to selected objects (selected true) or unselected ones (false); with
  // checkSubObjects an object with only selected components counts as selected.
  void EnableSelectedFilter(bool selected = true, bool checkSubObjects = false) {
    m_selectedFilter = true;
    m_selectedValue = selected;
    m_checkSubObjects = checkSubObjects;
  }

  CRhinoObject* First();
  CRhinoObject* Next();

 private:
  bool passes(const CRhinoObject& o) const;
  const CRhinoDoc& m_doc;
  unsigned int m_state;
  unsigned int m_category;
  int m_next = 0;
  bool m_selectedFilter = false;
  bool m_selectedValue = true;
  bool m_checkSubObjects = false;
};
