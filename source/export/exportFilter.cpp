/*
 * passesExportFilter is isVisibleGroupMember's four tests plus the render test. The render test
 * comes last, so only an object that passes the cheaper reads reaches hasRenderContent.
 */
#include "exportFilter.h"

#include "exportVariants.h"
#include "nimbRhVisitor.h"

bool isExportRenderable(const CRhinoObject& object) {
  const CRhinoDoc* doc = object.Document();
  // An object without a document cannot be given to hasRenderContent, so the test falls back to
  // whether it can make any mesh.
  return doc != nullptr ? hasRenderContent(object, *doc) : object.IsMeshable(ON::mesh_type::any_mesh);
}

bool passesExportFilter(const CRhinoObject& object) {
  return object.IsVisible() && object.Attributes().m_space != ON::active_space::no_space &&
         layerModelVisibleForExport(object.ObjectLayer()) && !object.IsDeleted() && isExportRenderable(object);
}

bool isVisibleGroupMember(const CRhinoObject& object) {
  return object.IsVisible() && object.Attributes().m_space != ON::active_space::no_space &&
         layerModelVisibleForExport(object.ObjectLayer()) && !object.IsDeleted();
}

std::vector<const CRhinoObject*> visibleGroupMembers(const CRhinoGroup& group) {
  ON_SimpleArray<const CRhinoObject*> members;
  group.Members(members);
  std::vector<const CRhinoObject*> kept;
  for (int i = 0; i < members.Count(); ++i) {
    // Null entries are dropped before the test, which dereferences the member.
    if (members[i] != nullptr && isVisibleGroupMember(*members[i])) kept.push_back(members[i]);
  }
  return kept;
}
