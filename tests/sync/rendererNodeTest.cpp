// The node sender: a renderer node open for its scope, the mesh records a visitor collects for a
// node, and one record sent moved by its transform.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "docFixture.h"
#include "nimbPluginRecorder.h"
#include "nimbRendererNode.h"
#include "nimbRhRenderBuilder.h"
#include "recorderSession.h"

namespace {

using NodeTest = nimbtest::RecorderTest;

const std::vector<float> kIdentity(std::begin(kIdentityNodeMatrix), std::end(kIdentityNodeMatrix));

// A node is open from its construction to the end of its scope, however the scope is left: a node
// left open would take the meshes of whatever the thread sends next.
TEST_F(NodeTest, OpenForItsScopeHoweverTheScopeIsLeft) {
  const float placed[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 250, -40, 12.5f, 1};
  const struct {
    const char* name;
    const float* matrix;  // null: the node's meshes carry their placement
    bool complete;
    bool leaveByThrowing;
  } cases[] = {
      {"whole node", nullptr, true, false},
      {"prototype node", nullptr, false, false},
      {"placed node", placed, true, false},
      {"whole node left by an exception", nullptr, true, true},
      {"placed node left by an exception", placed, true, true},
  };
  const std::vector<float> placedMatrix(std::begin(placed), std::end(placed));
  const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float uvs[6] = {0, 0, 1, 0, 0, 1};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nimbrecorder::reset();
    NimbSession s = CreateSession();
    try {
      std::optional<NimbRendererNode> node;
      if (c.matrix != nullptr) {
        node.emplace(s, L"first", c.matrix, c.complete);
      } else {
        node.emplace(s, L"first", c.complete);
      }
      if (c.leaveByThrowing) throw std::runtime_error("the walk failed");
    } catch (const std::runtime_error&) {
    }
    // The thread's next node takes the next meshes.
    {
      NimbRendererNode next(s, L"next", true);
      MaxAddTriangles(s, L"_0000", 1, triangle, normals, uvs, 2);
    }
    const auto nodes = nimbrecorder::nodes(s);
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].name, "first");
    EXPECT_EQ(nodes[0].matrix, c.matrix != nullptr ? placedMatrix : kIdentity);
    EXPECT_EQ(nodes[0].flag, c.complete);
    EXPECT_TRUE(nodes[0].meshes.empty());
    EXPECT_EQ(nodes[1].name, "next");
    EXPECT_EQ(nodes[1].meshes.size(), 1u);
    EXPECT_EQ(nimbrecorder::faults(), std::vector<std::string>{});
    DestroySession(s);
  }
}

// Outer holds a reference to Inner moved by (5, 0, 0); Inner holds a quad at its origin. Metres, so
// the renderer gets centimetres (x 100).
constexpr const char* kBlocks = R"({"units": "meters",
  "blocks": [
    {"name": "Inner", "objects": [{"name": "quad", "mesh": {
       "vertices": [[0,0,0],[1,0,0],[1,1,0],[0,1,0]], "normals": [[0,0,1],[0,0,1],[0,0,1],[0,0,1]],
       "faces": [[0,1,2,3]]}}]},
    {"name": "Outer", "objects": [{"name": "ref", "type": "instance", "block": "Inner", "translate": [5, 0, 0]}]}],
  "objects": [{"name": "plain", "mesh": {"vertices": [[0,0,0],[2,0,0],[0,2,0]], "faces": [[0,1,2]]}}]})";

// The x of every position the node received, in order.
std::vector<float> xs(const nimbrecorder::NodeRecord& node) {
  std::vector<float> out;
  for (const auto& mesh : node.meshes) {
    for (std::size_t i = 0; i < mesh.positions.size(); i += 3) out.push_back(mesh.positions[i]);
  }
  return out;
}

// Files every find as it comes, as the bucket and definition tasks do.
void keepRecord(std::vector<MeshRecord>& records, const CRhinoObject& object, ON_MeshWrapper mesh,
                MaterialIdentifier material, const ON_Xform& transform) {
  records.push_back(MeshRecord{&object, std::move(mesh), material, transform});
}

// The collector keeps every mesh the walk finds with the walk's transform (a definition's nested
// reference carries its placement inside the definition); a record is sent moved by the transform
// it is given, and a quad record sent twice gives the same triangles both times.
TEST_F(NodeTest, CollectedRecordsAreSentMovedByTheirTransform) {
  DocFixture f(kBlocks);
  RhinoRenderBuilder builder(f.doc, session);

  MeshRecordCollector plain(f.doc, keepRecord);
  plain.visitor.visitObject(f.object("plain"));
  ASSERT_EQ(plain.records.size(), 1u);
  EXPECT_EQ(plain.records[0].object, f.object("plain"));
  EXPECT_TRUE(plain.records[0].transform.IsIdentity());

  MeshRecordCollector outer(f.doc, keepRecord);
  outer.visitor.visitDefinition(f.block("Outer"));
  ASSERT_EQ(outer.records.size(), 1u);
  EXPECT_EQ(outer.records[0].object, f.object("quad"));
  const ON_Xform inside = ON_Xform::TranslationTransformation(ON_3dVector(5, 0, 0));
  EXPECT_TRUE(outer.records[0].transform == inside);

  const ON_Xform further = ON_Xform::TranslationTransformation(ON_3dVector(10, 0, 0));
  {
    NimbRendererNode node(session, L"plain", true);
    sendMeshRecord(builder, plain.records[0], nullptr, plain.records[0].transform);
  }
  {
    NimbRendererNode node(session, L"outer", true);
    sendMeshRecord(builder, outer.records[0], nullptr, outer.records[0].transform);
  }
  {
    NimbRendererNode node(session, L"outer moved", true);
    sendMeshRecord(builder, outer.records[0], nullptr, further * outer.records[0].transform);
  }
  const auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(xs(nodes[0]), (std::vector<float>{0, 200, 0}));
  EXPECT_EQ(xs(nodes[1]), (std::vector<float>{500, 600, 600, 500}));
  EXPECT_EQ(xs(nodes[2]), (std::vector<float>{1500, 1600, 1600, 1500}));
  ASSERT_EQ(nodes[1].meshes.size(), 1u);
  ASSERT_EQ(nodes[2].meshes.size(), 1u);
  EXPECT_EQ(nodes[1].meshes[0].indices.size(), 6u);
  EXPECT_EQ(nodes[1].meshes[0].indices, nodes[2].meshes[0].indices);
  EXPECT_EQ(nimbrecorder::faults(), std::vector<std::string>{});
}

}  // namespace
