// The example house walked through the live-sync visitor into the renderer library: every render
// triangle the document shows arrives, and its textures are found beside the document.
#include <gtest/gtest.h>

#include <filesystem>

#include "docFixture.h"
#include "documentTriangles.h"
#include "nimbPluginRecorder.h"
#include "nimbRhRenderBuilder.h"
#include "recorderSession.h"

namespace {

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(House, EveryRenderTriangleReachesTheRenderer) {
  const std::filesystem::path file = std::filesystem::path(NIMB_EXAMPLES_DIR) / "house.json";
  // A document is opened empty and then filled from the example file; if loading fails, the
  // assertion ends the test with the loader's error text.
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  ASSERT_TRUE(rhinodocfile::load(file.string(), *doc, error)) << error;

  nimbtest::RecorderSession session;
  // The sum of nimbtest::documentTriangles over every iterated object; it is compared with the
  // triangles the recorder holds afterwards.
  int expected = 0;
  {
    // The builder lives only in this block, so its destructor has run before the recorded nodes
    // are counted below.
    RhinoRenderBuilder builder(doc, session);
    // An empty callback; mapping channels play no part in this count.
    builder.mappingChannelCallback = [] {};
    // Locked objects and reference objects are walked as well as normal, active ones.
    CRhinoObjectIterator it(*doc, CRhinoObjectIterator::normal_or_locked_objects,
                            CRhinoObjectIterator::active_and_reference_objects);
    for (CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) {
      expected += nimbtest::documentTriangles(o);
      // The meshes reported for one object are gathered first, so all of them are sent between a
      // single MaxBeginNode and MaxEndNode pair.
      struct Found {
        const CRhinoObject* object;
        ON_MeshWrapper mesh;
        MaterialIdentifier material;
        ON_Xform world;
      };
      std::vector<Found> found;
      NimbRhVisitorV2 visitor(ON::mesh_type::render_mesh, doc);
      visitor.callback = [&](const CRhinoObject& owner, ON_MeshWrapper w, MaterialIdentifier m, const ON_Xform& x) {
        found.push_back({&owner, std::move(w), m, x});
      };
      // Instance references go through visitInstance; every other object goes through visitObject.
      if (const auto* ref = CRhinoInstanceObject::Cast(o)) {
        visitor.visitInstance(ref);
      } else {
        visitor.visitObject(o);
      }
      // Each node is named after the object's id in text form.
      ON_wString name;
      ON_UuidToString(o->Id(), name);
      MaxBeginNode(session, name.Array(), kIdentity, true);
      for (Found& r : found) {
        // A mesh with an identity world transform is sent as it is; any other goes through
        // sendMeshTransformed with that transform.
        if (r.world.IsIdentity()) {
          builder.sendMesh(r.object, &r.mesh, r.material.material);
        } else {
          builder.sendMeshTransformed(r.object, &r.mesh, r.material.material, r.world);
        }
      }
      MaxEndNode(session);
    }
  }
  int received = 0;
  for (const auto& node : nimbrecorder::nodes(session)) {
    // Three indices make one triangle, for example 36 indices count as 12.
    for (const auto& mesh : node.meshes) received += static_cast<int>(mesh.indices.size()) / 3;
  }
  EXPECT_EQ(expected, 162);  // walls, floor, roof, step, table, lamp and five windows; hidden ones left out
  EXPECT_EQ(received, expected);
  EXPECT_TRUE(nimbrecorder::faults().empty());

  // The brick texture was stored as a path of another machine; it is found in "house_textures".
  std::vector<std::string> textures;
  // The third text of each "Diffuse Map" string property call is the texture path that was sent.
  for (const auto& c : nimbrecorder::calls(session)) {
    if (c.name == "NimbSetMaterialStringProperty" && c.texts.at(1) == "Diffuse Map") textures.push_back(c.texts.at(2));
  }
  // The expected folder is normalised lexically and joined with "/", so the comparison is an exact
  // string match.
  const std::string folder = (std::filesystem::path(NIMB_EXAMPLES_DIR) / "house_textures").lexically_normal().string();
  EXPECT_NE(std::find(textures.begin(), textures.end(), folder + "/brick.png"), textures.end());
  EXPECT_NE(std::find(textures.begin(), textures.end(), folder + "/wood.png"), textures.end());
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

}  // namespace

namespace {

TEST(House, LightsNamedViewsAndTheActiveView) {
  const std::filesystem::path file = std::filesystem::path(NIMB_EXAMPLES_DIR) / "house.json";
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  ASSERT_TRUE(rhinodocfile::load(file.string(), *doc, error)) << error;
  // The lights are checked by their position in the table.
  const CRhinoLightTable& lights = doc->LightTable();
  ASSERT_EQ(lights.LightCount(), 5);
  EXPECT_TRUE(lights[0].Light().IsPointLight());
  EXPECT_TRUE(lights[1].Light().IsSpotLight());
  EXPECT_TRUE(lights[2].Light().IsRectangularLight());
  EXPECT_TRUE(lights[3].Light().IsDirectionalLight());
  // The fifth light is in the table but is not active in the document.
  EXPECT_FALSE(lights[4].IsActiveInDocument());
  // Looking up the first light's id yields that same table entry.
  EXPECT_EQ(doc->LookupObject(lights[0].Id()), &lights[0]);
  ASSERT_EQ(nimbtest::namedViewCount(doc), 2);
  // NamedView(1) is the second of the two named views.
  EXPECT_EQ(doc->Properties().NamedView(1)->m_name, ON_wString(L"Plan"));
  EXPECT_TRUE(doc->Properties().NamedView(1)->m_vp.IsParallelProjection());
  ASSERT_NE(rhinohost::activeView(doc), nullptr);
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

}  // namespace
