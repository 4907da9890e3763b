// Rhino 7: what the render path asks the RDK's custom render mesh manager, and what it does when
// Rhino has no active view.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "docFixture.h"
#include "nimbRhVisitor.h"

namespace {

constexpr const char* kDoc = R"({"objects": [
    {"name": "custom only", "type": "curve",
     "customMeshes": [{"mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}}]},
    {"name": "meshable", "mesh": {"vertices": [[0,0,0],[2,0,0],[0,2,0]], "faces": [[0,1,2]]},
     "customMeshes": [{"mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}}]}]})";

}  // namespace

TEST(CustomMeshManager, AskedWithTheActiveViewportTheDefaultRendererAndNoFlags) {
  DocFixture f(kDoc);
  ON_Viewport camera;
  camera.SetCameraLocation(ON_3dPoint(1, 2, 30));
  CRhinoView* view = rhinohost::createView(f.doc, camera, 640, 480);
  rhinohost::setActiveView(f.doc, view);
  rdkhost::clearCustomMeshCalls();

  EXPECT_TRUE(hasRenderContent(*f.object("custom only"), *f.doc));
  NimbRhVisitorV2 v(ON::mesh_type::render_mesh, f.doc);
  int hits = 0;
  v.callback = [&](const CRhinoObject&, ON_MeshWrapper, MaterialIdentifier, const ON_Xform&) { ++hits; };
  v.visitObject(f.object("custom only"));
  EXPECT_EQ(hits, 1);

  const std::vector<rdkhost::CustomMeshCall> calls = rdkhost::customMeshCalls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_FALSE(calls[0].query);       // the custom-mesh test, without display attributes
  EXPECT_FALSE(calls[0].attributes);
  EXPECT_TRUE(calls[1].query);        // the mesh query, with the Rendered attributes
  EXPECT_TRUE(calls[1].attributes);
  for (const rdkhost::CustomMeshCall& call : calls) {
    EXPECT_EQ(call.renderer, RhinoDefaultRendererId());
    EXPECT_EQ(call.flags, 0u);
    EXPECT_EQ(call.viewport.CameraLocation(), ON_3dPoint(1, 2, 30));
  }
}

// Without an active view nothing is asked of the manager: the object renders when it can be
// meshed, and is visited by its own meshes.
TEST(CustomMeshManager, NoActiveViewAnswersFromTheObjectsOwnMeshes) {
  DocFixture f(kDoc);
  rhinohost::setActiveView(f.doc, nullptr);
  rdkhost::clearCustomMeshCalls();

  EXPECT_FALSE(hasRenderContent(*f.object("custom only"), *f.doc));
  EXPECT_TRUE(hasRenderContent(*f.object("meshable"), *f.doc));
  NimbRhVisitor v(ON::mesh_type::render_mesh, f.doc);
  std::vector<int> vertexX;
  v.callback = [&](const CRhinoObject&, const ON_Mesh& mesh, const CRhRdkMaterial*, const ON_Xform&) {
    vertexX.push_back(static_cast<int>(mesh.m_V[1].x));
  };
  v.visitObject(f.object("meshable"));
  EXPECT_EQ(vertexX, std::vector<int>{2});
  EXPECT_TRUE(rdkhost::customMeshCalls().empty());
}
