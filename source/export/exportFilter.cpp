#include "exportFilter.h"

bool isExportRenderable(const CRhinoObject& object) {
  return object.HasCustomRenderMeshes(ON::mesh_type::any_mesh, nullptr, nullptr, nullptr, nullptr) ||
         object.IsMeshable(ON::mesh_type::any_mesh);
}

bool passesExportFilter(const CRhinoObject& object) {
  return object.IsVisible() && object.Attributes().m_space != ON::active_space::no_space &&
         object.ObjectLayer().ModelIsVisible() && !object.IsDeleted() && isExportRenderable(object);
}

bool isVisibleGroupMember(const CRhinoObject& object) {
  return object.IsVisible() && object.Attributes().m_space != ON::active_space::no_space &&
         object.ObjectLayer().ModelIsVisible() && !object.IsDeleted();
}
