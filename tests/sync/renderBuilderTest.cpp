// Render builder: the arrays handed to MaxAddIndexTriangles (scale, normals, quad split, texture
// coordinates with V negated), unit scales, projections, material ids and several threads sending
// meshes into one session.
#include <gtest/gtest.h>
#include <cstring>

#include <thread>

#include "docFixture.h"
#include "logCapture.h"
#include "nimbPluginRecorder.h"
#include "nimbRhRenderBuilder.h"
#include "recorderSession.h"
#include "testSupport.h"

namespace {

using nimbtest::kRhino7;

const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class Builder : public nimbtest::RecorderTest {
 protected:
  // Sends one mesh inside its own node and answers what the renderer received.
  nimbrecorder::MeshRecord send(RhinoRenderBuilder& b, const CRhinoObject* o, ON_MeshWrapper& w,
                                const CRhRdkMaterial* m, const ON_Xform* xform = nullptr) {
    MaxBeginNode(session, L"n", kIdentity, true);
    if (xform) {
      b.sendMeshTransformed(o, &w, m, *xform);
    } else {
      b.sendMesh(o, &w, m);
    }
    MaxEndNode(session);
    auto nodes = nimbrecorder::nodes(session);
    EXPECT_FALSE(nodes.empty());
    EXPECT_EQ(nodes.back().meshes.size(), 1u);
    return nodes.back().meshes.at(0);
  }
};

constexpr const char* kQuads = R"({"units": "meters", "objects": [{"name": "q", "mesh": {
  "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0],  [2,0,0],[3,0,0],[6,4,0],[2,1,0],  [5,0,0],[6,0,0],[5,1,0]],
  "normals": [[0,0,1],[0,0,1]],
  "uvs": [[0.25,0.75]],
  "faces": [[0,1,2,3],[4,5,6,7],[8,9,10]]}}]})";

TEST_F(Builder, QuadsSplitOnTheShorterDiagonalAndMissingValuesAreZero) {
  DocFixture f(kQuads);
  RhinoRenderBuilder b(f.doc, session);
  const CRhinoObject* o = f.object("q");
  ON_SimpleArray<const ON_Mesh*> meshes;
  o->GetMeshes(ON::mesh_type::render_mesh, meshes);
  ON_MeshWrapper w(meshes[0]);
  nimbrecorder::MeshRecord r = send(b, o, w, nullptr);

  EXPECT_EQ(r.materialId, "_0000");
  // The square splits on 0-2 (equal diagonals); the second quad's 5-7 diagonal is shorter than 4-6.
  const std::vector<int> split = {0, 1, 2, 0, 2, 3, 5, 6, 7, 5, 7, 4, 8, 9, 10};
  EXPECT_EQ(r.indices, split);
  EXPECT_EQ(toTriangleIndices(meshes[0]->m_F, *meshes[0]), split);
  ASSERT_EQ(r.vertexCount, 11);
  // Metres: 100 renderer centimetres per unit. The triangulated copy keeps every vertex.
  EXPECT_EQ(r.positions[3 * 6], 600.0f);
  EXPECT_EQ(r.positions[3 * 6 + 1], 400.0f);
  EXPECT_EQ(r.normals[2], 1.0f);
  EXPECT_EQ(r.normals[3 * 2 + 2], 0.0f);
  EXPECT_EQ(r.uvs[0], 0.25f);
  EXPECT_EQ(r.uvs[1], -0.75f);
  EXPECT_EQ(r.uvs[2], 0.0f);
  EXPECT_EQ(r.uvs[3], -0.0f);
  // Fewer normals than vertices: sent from the wrapper's own copy; the document's mesh is untouched.
  ASSERT_TRUE(w.editable);
  EXPECT_EQ(meshes[0]->QuadCount(), 2);
}

TEST_F(Builder, NothingOfAnEarlierMeshShowsInALaterOne) {
  // A thread reuses its arrays from mesh to mesh: a smaller mesh with fewer normals, sent plain or
  // moved, after a larger one with every normal, has zero normals where it has none, and exactly its
  // own vertices and triangles.
  DocFixture f(R"({"units": "meters", "objects": [
    {"name": "big", "mesh": {"vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0],[2,0,0],[3,0,0],[3,1,0],[2,1,0]],
      "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1],[0,0,1],[0,0,1],[0,0,1],[0,0,1]],
      "faces": [[0,1,2,3],[4,5,6,7],[1,4,7,2]]}},
    {"name": "small", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0],[1,1,0]], "normals": [[0,0,1]],
      "faces": [[0,1,2]]}}]})");
  RhinoRenderBuilder b(f.doc, session);
  auto meshOf = [&](const char* name) {
    ON_SimpleArray<const ON_Mesh*> meshes;
    f.object(name)->GetMeshes(ON::mesh_type::render_mesh, meshes);
    return meshes[0];
  };
  const ON_Xform shift = ON_Xform::TranslationTransformation(1, 0, 0);
  for (const ON_Xform* xform : {static_cast<const ON_Xform*>(nullptr), &shift}) {
    SCOPED_TRACE(xform ? "moved" : "plain");
    ON_MeshWrapper big(meshOf("big"));
    send(b, f.object("big"), big, nullptr, xform);
    ON_MeshWrapper small(meshOf("small"));
    nimbrecorder::MeshRecord r = send(b, f.object("small"), small, nullptr, xform);
    ASSERT_EQ(r.vertexCount, 4);
    EXPECT_EQ(r.positions.size(), 12u);
    ASSERT_EQ(r.normals.size(), 12u);
    EXPECT_EQ(r.normals[2], 1.0f);
    for (std::size_t i = 3; i < 12; ++i) EXPECT_EQ(r.normals[i], 0.0f) << i;
    EXPECT_EQ(r.indices, (std::vector<int>{0, 1, 2}));
  }
}

// Triangles pass as they are, quads split on the shorter diagonal, and a quad naming a vertex
// the mesh lacks is left out, whatever the mix of face kinds.
TEST(TriangleIndices, MixedFacesAndQuadsOutsideTheMesh) {
  ON_Mesh mesh;
  const double points[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {4, 3, 0}};
  for (int i = 0; i < 5; ++i) mesh.SetVertex(i, ON_3dPoint(points[i][0], points[i][1], points[i][2]));
  mesh.SetTriangle(0, 0, 1, 2);
  mesh.SetQuad(1, 0, 1, 4, 3);  // 1-3 is shorter than 0-4
  mesh.SetQuad(2, 0, 1, 2, 5);  // vertex 5 does not exist
  mesh.SetQuad(3, -1, 1, 2, 3);
  mesh.SetQuad(4, 0, 1, 2, 3);  // a tie splits on 0-2
  EXPECT_EQ(toTriangleIndices(mesh.m_F, mesh), (std::vector<int>{0, 1, 2, 1, 4, 3, 1, 3, 0, 0, 1, 2, 0, 2, 3}));
  EXPECT_TRUE(toTriangleIndices(ON_Mesh().m_F, ON_Mesh()).empty());
}

// The id order is the order of the raw bytes, first byte most significant, in either word.
TEST(UuidOrder, FollowsTheRawBytes) {
  std::vector<ON_UUID> ids;
  for (int i = 0; i < 16; ++i) {
    for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      ON_UUID id{};
      reinterpret_cast<unsigned char*>(&id)[i] = value;
      ids.push_back(id);
    }
  }
  for (int i = 0; i < 40; ++i) ids.push_back(ON_CreateId());
  const NimbUuidLess less;
  for (const ON_UUID& a : ids) {
    for (const ON_UUID& b : ids) ASSERT_EQ(less(a, b), std::memcmp(&a, &b, sizeof(ON_UUID)) < 0);
  }
}

TEST_F(Builder, UnitScales) {
  struct Case {
    ON::LengthUnitSystem units;
    float scale;
  } cases[] = {{ON::LengthUnitSystem::Millimeters, 0.1f},
               {ON::LengthUnitSystem::Meters, 100.0f},
               {ON::LengthUnitSystem::Inches, 2.54f},
               {ON::LengthUnitSystem::None, 100.0f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(liveSyncUnitScale(ON_UnitSystem(c.units)), c.scale) << static_cast<int>(c.units);
  }
  ON_UnitSystem huge;
  huge.SetCustomUnitSystem(1e300 * 1e10);  // infinitely large units: zero units per metre
  EXPECT_EQ(liveSyncUnitScale(huge), 100.0f);
}

TEST_F(Builder, TransformedMeshMovesPointsThenScalesAndMirrorsNormals) {
  DocFixture f(R"({"units": "millimeters", "objects": [{"name": "t", "mesh": {
    "vertices": [[1,0,0],[0,1,0],[0,0,1]], "normals": [[0,0,1],[0,0,1],[0,0,1]], "faces": [[0,1,2]],
    "doublePrecision": true}}]})");
  RhinoRenderBuilder b(f.doc, session);
  const CRhinoObject* o = f.object("t");
  ON_SimpleArray<const ON_Mesh*> meshes;
  o->GetMeshes(ON::mesh_type::render_mesh, meshes);
  ON_MeshWrapper w(meshes[0]);
  ON_Xform mirror = ON_Xform::TranslationTransformation(10, 0, 0) * ON_Xform::DiagonalTransformation(1, 1, -2);
  nimbrecorder::MeshRecord r = send(b, o, w, nullptr, &mirror);
  EXPECT_FLOAT_EQ(r.positions[0], 1.1f);   // (1+10) mm * 0.1
  EXPECT_FLOAT_EQ(r.positions[8], -0.2f);  // z 1 * -2 * 0.1
  EXPECT_FLOAT_EQ(r.normals[2], 1.0f);     // mirrored normal flipped back by the determinant
  EXPECT_FALSE(w.editable);
}

TEST_F(Builder, TransformedMeshWithoutDoubleVerticesLeavesTheDocumentMeshAlone) {
  DocFixture f(R"({"objects": [{"name": "t", "mesh": {
    "vertices": [[1,0,0],[0,1,0],[0,0,1]], "faces": [[0,1,2]]}}]})");
  RhinoRenderBuilder b(f.doc, session);
  ON_SimpleArray<const ON_Mesh*> meshes;
  f.object("t")->GetMeshes(ON::mesh_type::render_mesh, meshes);
  ON_MeshWrapper w(meshes[0]);
  ON_Xform move = ON_Xform::TranslationTransformation(0, 0, 5);
  send(b, f.object("t"), w, nullptr, &move);
  EXPECT_FALSE(meshes[0]->HasDoublePrecisionVertices());
}

constexpr const char* kProjections = R"({"units": "meters",
  "textureMappings": [{"id": "4A000000-0000-4000-8000-000000000001", "type": "box", "scale": 0.5}],
  "materials": [
    {"name": "wcs", "textures": [{"usage": "diffuse", "file": "a.png", "projection": "wcs"}]},
    {"name": "box", "textures": [{"usage": "diffuse", "file": "a.png", "projection": "wcsBox"}]},
    {"name": "screen", "textures": [{"usage": "diffuse", "file": "a.png", "projection": "screen"}]},
    {"name": "channel", "textures": [{"usage": "diffuse", "file": "a.png", "channel": 2}]}],
  "objects": [{"name": "m", "mappingChannels": [
      {"channel": 1, "mapping": "4A000000-0000-4000-8000-0000000000FF"},
      {"channel": 2, "mapping": "4A000000-0000-4000-8000-000000000001"}],
    "mesh": {"vertices": [[2,3,0],[4,3,0],[2,5,1]], "normals": [[0,0,1]], "faces": [[0,1,2]]}}]})";

TEST_F(Builder, ProjectionsAndMappingStatistics) {
  DocFixture f(kProjections);
  RhinoRenderBuilder b(f.doc, session);
  std::vector<Nimb::Stats::TextureMapping> reports;
  int severalChannels = 0;
  b.textureMappingCallback = [&](Nimb::Stats::TextureMapping k) { reports.push_back(k); };
  b.mappingChannelCallback = [&] { ++severalChannels; };
  const CRhinoObject* o = f.object("m");
  ON_SimpleArray<const ON_Mesh*> meshes;
  o->GetMeshes(ON::mesh_type::render_mesh, meshes);

  ON_MeshWrapper w1(meshes[0]);
  auto wcs = send(b, o, w1, f.material("wcs"));
  EXPECT_EQ(wcs.uvs, (std::vector<float>{2, -3, 4, -3, 2, -5}));
  ON_MeshWrapper w2(meshes[0]);
  auto box = send(b, o, w2, f.material("box"));
  EXPECT_EQ(box.uvs[0], 2.0f);  // the first vertex faces +Z: x and y
  EXPECT_EQ(box.uvs[4], 2.0f);  // no normal: the zero normal, which also picks the x/y side
  ON_MeshWrapper w3(meshes[0]);
  auto screen = send(b, o, w3, f.material("screen"));
  EXPECT_EQ(screen.uvs, std::vector<float>(6, 0.0f));
  ON_MeshWrapper w4(meshes[0]);
  auto channel = send(b, o, w4, f.material("channel"));
  // Rhino 8 applies the planar mapping through the mesh (x * 0.5, y * 0.5 negated); Rhino 7 reads
  // the coordinates the mesh has (none: zeros).
  EXPECT_FLOAT_EQ(channel.uvs[0], kRhino7 ? 0.0f : 1.0f);
  EXPECT_FLOAT_EQ(channel.uvs[1], kRhino7 ? 0.0f : -1.5f);
  EXPECT_FALSE(meshes[0]->HasTextureCoordinates());

  using K = Nimb::Stats::TextureMapping;
  EXPECT_EQ(reports, (std::vector<K>{K::Wcs, K::WcsBox, K::Screen, K::box_mapping}));
  EXPECT_EQ(severalChannels, 1);  // reported once per object, however many meshes it sends
}

TEST_F(Builder, MappingSearchFallsBackThroughTheObjectsChannels) {
  DocFixture f(R"({
    "textureMappings": [{"id": "4A000000-0000-4000-8000-000000000001", "type": "plane"},
                        {"id": "4A000000-0000-4000-8000-000000000002", "type": "sphere"}],
    "materials": [{"name": "ch1", "textures": [{"usage": "diffuse", "file": "a.png", "channel": 1}]},
                  {"name": "ch7", "textures": [{"usage": "diffuse", "file": "a.png", "channel": 7}]}],
    "objects": [{"name": "m", "type": "curve", "mappingChannels": [
        {"channel": 1, "mapping": "4A000000-0000-4000-8000-0000000000FF"},
        {"channel": 2, "mapping": "4A000000-0000-4000-8000-000000000002"},
        {"channel": 3, "mapping": "4A000000-0000-4000-8000-000000000001"}]},
      {"name": "bare", "type": "curve"}]})");
  auto kind = [](const std::optional<NimbMappingSearch>& found) {
    return found ? static_cast<int>(found->mapping->m_type) : -1;
  };
  // Channel 1 names a mapping the table lacks: the first channel whose mapping exists answers.
  auto missing = searchMappingChannel(f.object("m"), f.material("ch1"));
  EXPECT_EQ(kind(missing), static_cast<int>(ON_TextureMapping::TYPE::sphere_mapping));
  EXPECT_EQ(missing->channel->m_mapping_channel_id, 2);
  // No channel 7 at all: the same fallback.
  EXPECT_EQ(kind(searchMappingChannel(f.object("m"), f.material("ch7"))),
            static_cast<int>(ON_TextureMapping::TYPE::sphere_mapping));
  // An object without mapping reference: nothing.
  EXPECT_FALSE(searchMappingChannel(f.object("bare"), f.material("ch1")).has_value());
}

TEST_F(Builder, EditableCopyGetsTheMappingInPlace) {
  DocFixture f(kProjections);
  RhinoRenderBuilder b(f.doc, session);
  b.mappingChannelCallback = [] {};
  ON_SimpleArray<const ON_Mesh*> meshes;
  f.object("m")->GetMeshes(ON::mesh_type::render_mesh, meshes);
  ON_MeshWrapper w(meshes[0]);
  ON_Mesh* copy = w.editableMesh();
  auto r = send(b, f.object("m"), w, f.material("channel"));
  EXPECT_EQ(w.editable.get(), copy);
  // Rhino 8 maps the copy (x 4 * 0.5, y 3 * 0.5 negated); Rhino 7 leaves its coordinates as they are.
  EXPECT_EQ(copy->HasTextureCoordinates(), !kRhino7);
  EXPECT_FLOAT_EQ(r.uvs[2], kRhino7 ? 0.0f : 2.0f);
  EXPECT_FLOAT_EQ(r.uvs[3], kRhino7 ? 0.0f : -1.5f);
  EXPECT_FALSE(meshes[0]->HasTextureCoordinates());
}

TEST_F(Builder, UnsentMaterialGoesOutAsNoMaterialWithAWarning) {
  nimbtest::LogCapture log{"[%l] %v", spdlog::level::info};
  DocFixture f(R"({"materials": [{"name": "Never Sent"}]})");
  RhinoRenderBuilder b(f.doc, session);
  EXPECT_EQ(b.getRdkMtlId(nullptr), L"_0000");
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(b.getRdkMtlId(f.material("Never Sent")), L"_0000");
  EXPECT_EQ(log.text(), "[warning] Missing Material: Never Sent\n");
}

TEST_F(Builder, MeshesCarryTheMaterialIdOfTheLastSendAndANewBuilderSendsTheMaterialItself) {
  // Sending meshes remembers material ids per thread; neither a material sent again under a new
  // id nor a second builder on the same thread may be answered from what was remembered before.
  DocFixture f(R"({"materials": [{"name": "Brick", "id": "ABCD0000-0000-4000-8000-000000000001"},
    {"name": "Slate", "id": "ABCD0000-0000-4000-8000-000000000002"}],
    "objects": [{"name": "m", "materialSource": "object", "material": "Brick", "mesh": {
      "vertices": [[0,0,0],[1,0,0],[1,1,0]], "faces": [[0,1,2]]}}]})");
  const CRhinoObject* o = f.object("m");
  ON_SimpleArray<const ON_Mesh*> meshes;
  o->GetMeshes(ON::mesh_type::render_mesh, meshes);
  auto* brick = const_cast<CRhRdkMaterial*>(f.material("Brick"));
  {
    RhinoRenderBuilder b(f.doc, session);
    ON_MeshWrapper first(meshes[0]);
    EXPECT_EQ(send(b, o, first, brick).materialId, "Brick_ABCD");
    brick->SetInstanceName(L"Stone");
    b.sendMaterialCached(brick, true);
    ON_MeshWrapper second(meshes[0]);
    EXPECT_EQ(send(b, o, second, brick).materialId, "Stone_ABCD");
  }
  // A builder of a new session whose cache has been stored into as often as the first one's.
  nimbtest::RecorderSession other;
  RhinoRenderBuilder b(f.doc, other);
  b.sendMaterialCached(f.material("Slate"), false);
  b.sendMaterialCached(f.material("Slate"), true);
  const std::size_t slateCalls = nimbrecorder::calls(other).size();
  MaxBeginNode(other, L"n", kIdentity, true);
  ON_MeshWrapper third(meshes[0]);
  b.sendMesh(o, &third, brick);
  MaxEndNode(other);
  auto calls = nimbrecorder::calls(other);
  ASSERT_GT(calls.size(), slateCalls + 3);  // begin, the material's calls, the mesh, end
  EXPECT_EQ(calls[slateCalls + 1].texts.at(0), "Stone_ABCD");
  auto nodes = nimbrecorder::nodes(other);
  ASSERT_EQ(nodes.size(), 1u);
  ASSERT_EQ(nodes[0].meshes.size(), 1u);
  EXPECT_EQ(nodes[0].meshes[0].materialId, "Stone_ABCD");
}

TEST_F(Builder, MappingSearchNeedsADocument) {
  DocFixture f(kProjections);
  CRhinoMeshObject detached;
  EXPECT_THROW(searchMappingChannel(&detached, f.material("channel")), std::runtime_error);
  // Rhino 7 counts the kinds up to the primitive box mapping; Rhino 8 also the object coordinates.
  EXPECT_EQ(rendererMappingType(ON_TextureMapping::TYPE::brep_mapping_primitive),
            Nimb::Stats::TextureMapping::brep_mapping_primitive);
  EXPECT_EQ(rendererMappingType(ON_TextureMapping::TYPE::ocs_mapping),
            kRhino7 ? std::nullopt : std::optional(Nimb::Stats::TextureMapping::ocs_mapping));
  EXPECT_FALSE(rendererMappingType(ON_TextureMapping::TYPE::no_mapping).has_value());
}

TEST_F(Builder, TwoThreadsSendMeshesIntoOneSession) {
  DocFixture f(R"({"materials": [{"name": "Shared", "id": "5E000000-0000-4000-8000-000000000001"}],
    "objects": [{"name": "m", "materialSource": "object", "material": "Shared", "mesh": {
      "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "faces": [[0,1,2,3]]}}]})");
  RhinoRenderBuilder b(f.doc, session);
  const CRhinoObject* o = f.object("m");
  ON_SimpleArray<const ON_Mesh*> meshes;
  o->GetMeshes(ON::mesh_type::render_mesh, meshes);
  constexpr int kMeshes = 50;
  auto worker = [&](const wchar_t* name) {
    MaxBeginNode(session, name, kIdentity, true);
    for (int i = 0; i < kMeshes; ++i) {
      ON_MeshWrapper w(meshes[0]);
      b.sendMesh(o, &w, f.material("Shared"));
    }
    MaxEndNode(session);
  };
  std::thread t1(worker, L"first"), t2(worker, L"second");
  t1.join();
  t2.join();
  EXPECT_TRUE(nimbrecorder::faults().empty());
  auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 2u);
  for (const auto& node : nodes) {
    ASSERT_EQ(node.meshes.size(), static_cast<std::size_t>(kMeshes)) << node.name;
    for (const auto& mesh : node.meshes) {
      EXPECT_EQ(mesh.materialId, "Shared_5E00");
      EXPECT_EQ(mesh.indices.size(), 6u);
    }
  }
  EXPECT_EQ(meshes[0]->QuadCount(), 1);
}

}  // namespace
