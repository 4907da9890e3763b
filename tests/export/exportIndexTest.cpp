// The export's scene tree and the index entries' transform rules.
#include <gtest/gtest.h>

#include <cmath>

#include "nimbRhinoExportContext.h"
#include "rhinoHost.h"

namespace {

// One case of the instance rule: a transform, the unit scale it is read with, and the translation,
// rotation and per-axis scale the entry must end up with.
struct InstanceRuleCase {
  const char* name;
  ON_Xform xform;
  float scale;
  float translation[3];
  float rotation[4];  // w, x, y, z
  float scale3D[3];
};

// Rotates counterclockwise about Z by the given degrees, changing only the upper-left 2x2 block of
// an identity transform.
ON_Xform rotationZ(double degrees) {
  const double a = degrees * M_PI / 180.0;
  ON_Xform x = ON_Xform::IdentityTransformation;
  x.m_xform[0][0] = std::cos(a), x.m_xform[0][1] = -std::sin(a);
  x.m_xform[1][0] = std::sin(a), x.m_xform[1][1] = std::cos(a);
  return x;
}

// The cases show X and Y swapped. The translation (1,2,3) at scale 0.1 becomes (0.2,0.1,0.3), and
// the scale (2,3,4) becomes (3,2,4). A 30 degree turn about Z comes out with w=cos15 and z=-sin15,
// so the sense of each turn is reversed.
TEST(InstanceRule, DecomposesWithXAndYExchanged) {
  // A quaternion holds the cosine and sine of half the angle, so 30 degrees gives 15.
  const float c15 = static_cast<float>(std::cos(M_PI / 12)), s15 = static_cast<float>(std::sin(M_PI / 12));
  // The square root of 0.5 is both cos45 and sin45, the half angle of the 90 degree turn.
  const float c45 = static_cast<float>(std::sqrt(0.5));
  const InstanceRuleCase cases[] = {
      {"identity", ON_Xform::IdentityTransformation, 1.0f, {0, 0, 0}, {1, 0, 0, 0}, {1, 1, 1}},
      {"translation in millimetres",
       ON_Xform::TranslationTransformation(1, 2, 3),
       0.1f,
       {0.2f, 0.1f, 0.3f},
       {1, 0, 0, 0},
       {1, 1, 1}},
      {"30 degrees about Z", rotationZ(30), 1.0f, {0, 0, 0}, {c15, 0, 0, -s15}, {1, 1, 1}},
      {"-90 degrees about Z", rotationZ(-90), 1.0f, {0, 0, 0}, {c45, 0, 0, c45}, {1, 1, 1}},
      {"half turn about X", ON_Xform::DiagonalTransformation(1, -1, -1), 1.0f, {0, 0, 0}, {0, 0, -1, 0}, {1, 1, 1}},
      {"half turn about Y", ON_Xform::DiagonalTransformation(-1, 1, -1), 1.0f, {0, 0, 0}, {0, -1, 0, 0}, {1, 1, 1}},
      {"half turn about Z", ON_Xform::DiagonalTransformation(-1, -1, 1), 1.0f, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
      {"scale", ON_Xform::DiagonalTransformation(2, 3, 4), 1.0f, {0, 0, 0}, {1, 0, 0, 0}, {3, 2, 4}},
  };
  // Each case gets a fresh entry, so nothing carries over between cases, and a failure prints the
  // case name.
  for (const auto& c : cases) {
    GroupNode entry("id", "title", "parent");
    decomposeInstanceTransform(c.xform, c.scale, entry);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(entry.translation[i], c.translation[i], 1e-6) << c.name << " t" << i;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(entry.rotation[i], c.rotation[i], 1e-6) << c.name << " q" << i;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(entry.scale3D[i], c.scale3D[i], 1e-6) << c.name << " s" << i;
  }
}

// The box runs from (0,0,0) to (2,4,6). The minimum Y is 0, the centre X is 1 and the centre Z is
// 3, so the expected translation is (0,1,3).
TEST(BoxRule, TranslationIsMinimumYThenCentreXThenCentreZ) {
  GroupNode entry("id", "title", "parent", ON_BoundingBox(ON_3dPoint(0, 0, 0), ON_3dPoint(2, 4, 6)));
  EXPECT_EQ(entry.translation[0], 0.0f);
  EXPECT_EQ(entry.translation[1], 1.0f);
  EXPECT_EQ(entry.translation[2], 3.0f);
  EXPECT_EQ(entry.rotation[0], -1.0f);
  EXPECT_EQ(entry.parent, "parent");
  EXPECT_EQ(entry.title, "title");
  nlohmann::json vector;
  const float v[3] = {1.5f, 0.0f, -2.0f};
  // Floats are written with a decimal point, so 0 appears as 0.0.
  writeVector3(v, vector);
  EXPECT_EQ(vector.dump(), R"({"x":1.5,"y":0.0,"z":-2.0})");
}

// Builds three layers nested A over B over C, where only C is hidden.
class SceneTreeTest : public testing::Test {
 protected:
  void SetUp() override {
    doc = rhinohost::openEmptyDocument();
    a = addLayer(L"A", ON_nil_uuid, true);
    // B is parented through A's id, which is read back from the table by A's index.
    b = addLayer(L"B", doc->LayerTable()[a].Id(), true);
    c = addLayer(L"C", doc->LayerTable()[b].Id(), false);
  }
  void TearDown() override { rhinohost::closeDocument(doc); }
  int addLayer(const wchar_t* name, const ON_UUID& parent, bool visible) {
    CRhinoLayer layer;
    layer.SetName(name);
    layer.SetParentLayerId(parent);
    layer.SetVisible(visible);
    return doc->LayerTable().AddLayer(layer);
  }
  CRhinoDoc* doc = nullptr;
  int a = -1, b = -1, c = -1;
};

// With the whole document exported, every layer gets a node. findSceneNode folds B to its ancestor
// at depth 1, gives null at depth 0, and gives B itself at depth 2. The root's parent index is -2,
// which differs from the -1 a top-level node gets.
TEST_F(SceneTreeTest, WholeDocumentFoldsToTheDepth) {
  ExportOptions options;
  NimbRhinoExportContext context(doc, options);
  const auto& layers = doc->LayerTable();
  ASSERT_EQ(context.nodesByLayerIndex.size(), 3u);
  EXPECT_EQ(context.nodesByLayerIndex[b]->depth, 2);
  EXPECT_EQ(context.nodesByLayerIndex[b]->parentLayerIndex, a);
  EXPECT_EQ(context.findSceneNode(layers[b], 1)->layerIndex, a);
  EXPECT_EQ(context.findSceneNode(layers[b], 0), nullptr);
  EXPECT_EQ(context.findSceneNode(layers[b], 2)->layerIndex, b);
  EXPECT_EQ(context.root->parentLayerIndex, -2);
}

// Selecting only B gives A no node. B becomes a top-level node at depth 1, and C stays in even
// though it is hidden.
TEST_F(SceneTreeTest, LayerSelectionNodesTheSelectedSubtreesOnly) {
  ExportOptions options;
  options.mode = ExportMode::ByLayerSelection;
  options.selectedLayers = {b};
  NimbRhinoExportContext context(doc, options);
  EXPECT_EQ(context.nodesByLayerIndex.count(a), 0u);
  ASSERT_EQ(context.nodesByLayerIndex.count(b), 1u);
  EXPECT_EQ(context.nodesByLayerIndex[b]->depth, 1);
  EXPECT_EQ(context.nodesByLayerIndex[b]->parentLayerIndex, -1);
  ASSERT_EQ(context.nodesByLayerIndex.count(c), 1u);  // hidden, yet below a selected layer
  EXPECT_EQ(context.nodesByLayerIndex[c]->depth, 2);
}

}  // namespace
