#pragma once

#include <memory>
#include <vector>

#include "opennurbs.h"

class CRhinoDoc;
class CRhinoObject;

// A group of the document's objects.
class CRhinoGroup : public ON_Group {
 public:
  // The group's members: the document's objects (not deleted, no block-definition geometry)
  // whose attributes name this group, in the order they were added to the document. Answers
  // their count. Thread-safe while the document is not edited.
  int Members(ON_SimpleArray<const CRhinoObject*>& members) const;
  // Stand-in: the document that holds the group (set by the table).
  void AttachDocument(const CRhinoDoc* doc) { m_doc = doc; }

 private:
  const CRhinoDoc* m_doc = nullptr;
};

// The document's groups by index; null for an invalid index. Reads are thread-safe while not edited.
class CRhinoGroupTable {
 public:
  // The document the table belongs to.
  CRhinoDoc& Document() const { return *m_doc; }
  // Stand-in: set by the document that holds the table.
  void AttachDocument(CRhinoDoc* doc) { m_doc = doc; }
  int GroupCount() const { return static_cast<int>(m_groups.size()); }
  const CRhinoGroup* operator[](int index) const {
    return index >= 0 && index < GroupCount() ? m_groups[index].get() : nullptr;
  }
  int FindGroup(const ON_UUID& id) const;
  // Stand-in: appends a group and answers its index.
  int AddGroup(const CRhinoGroup& group);

 private:
  CRhinoDoc* m_doc = nullptr;
  std::vector<std::unique_ptr<CRhinoGroup>> m_groups;
};
