/*
 * Opens a renderer node for the length of a scope, collects a visitor's render-mesh finds into
 * records, and sends each record through the render builder, with its transform applied only when
 * that is not the identity.
 */
#include "nimbRendererNode.h"

#include "nimbRhRenderBuilder.h"

NimbRendererNode::NimbRendererNode(NimbSession session, const std::wstring& name, bool complete)
    : NimbRendererNode(session, name, kIdentityNodeMatrix, complete) {}

NimbRendererNode::NimbRendererNode(NimbSession session, const std::wstring& name, const float* matrix, bool complete)
    : session(session) {
  // The node stays open from here until the destructor closes it on the same session.
  MaxBeginNode(session, name.c_str(), matrix, complete);
}

NimbRendererNode::~NimbRendererNode() { MaxEndNode(session); }

MeshRecordCollector::MeshRecordCollector(CRhinoDoc* document, MeshRecordSink collect)
    : visitor(ON::mesh_type::render_mesh, document) {
  // The lambda captures this, so the collector must stay where it was built; its copy operations
  // are deleted, and no move operations are declared.
  visitor.callback = [this, collect](const CRhinoObject& object, ON_MeshWrapper mesh, MaterialIdentifier material,
                                     const ON_Xform& transform) {
    collect(records, object, std::move(mesh), material, transform);
  };
}

void sendMeshRecord(RhinoRenderBuilder& builder, MeshRecord& record, const CRhRdkMaterial* material,
                    const ON_Xform& xform) {
  // The transformed send is taken only for a non-identity xform; an identity transform goes
  // through the plain send.
  if (xform.IsIdentity()) {
    builder.sendMesh(record.object, &record.mesh, material);
  } else {
    builder.sendMeshTransformed(record.object, &record.mesh, material, xform);
  }
}
