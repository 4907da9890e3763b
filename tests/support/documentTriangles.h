// Test helper: the render triangles of a document's object, counted from the document itself
// (without the plug-in's visitors), so a push can be checked against them. Header-only.
#pragma once

#include "rhinoSdk.h"

namespace nimbtest {

inline int meshTriangles(const ON_Mesh& m) { return m.TriangleCount() + 2 * m.QuadCount(); }

// The object carries custom render meshes (as the document holds them, in both deliverables).
inline bool hasCustomMeshes(const CRhinoObject* o) {
  auto custom = o->StoredCustomRenderMeshes();
  return custom != nullptr && custom->InstanceCount() > 0;
}

// Named views of the document, counted by walking them.
inline int namedViewCount(CRhinoDoc* doc) {
  int n = 0;
  while (doc->Properties().NamedView(n) != nullptr) ++n;
  return n;
}

// Triangles of an object as the document holds them, counted without the visitors.
inline int documentTriangles(const CRhinoObject* o) {
  if (const auto* ref = CRhinoInstanceObject::Cast(o)) {
    const CRhinoInstanceDefinition* def = ref->InstanceDefinition();
    int n = 0;
    for (int i = 0; def && i < def->ObjectCount(); ++i) {
      const CRhinoObject* member = def->Object(i);
      const CRhinoLayer& layer = member->ObjectLayer();
      if (member->IsVisible() && layer.IsVisible() && layer.ModelIsVisible()) n += documentTriangles(member);
    }
    return n;
  }
  int n = 0;
  if (hasCustomMeshes(o)) {
    for (const auto* instance : *o->StoredCustomRenderMeshes()) n += meshTriangles(*instance->Mesh());
    return n;
  }
  o->CreateMeshes(ON::mesh_type::render_mesh, ON_MeshParameters());
  ON_SimpleArray<const ON_Mesh*> meshes;
  o->GetMeshes(ON::mesh_type::render_mesh, meshes);
  for (const ON_Mesh* m : meshes) n += meshTriangles(*m);
  return n;
}

}  // namespace nimbtest
