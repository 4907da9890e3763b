// The Rhino 8 form of a block reference's material: from parent resolves to a material.
#include "blockInstanceManager.h"
#include "syncFixture.h"

namespace {

using BlockRefNodeTest = SyncFixture;

TEST_F(BlockRefNodeTest, MaterialFromParentIsResolved) {
  const CRhRdkMaterial* paint = addMaterial(L"Paint");
  const CRhinoInstanceDefinition* def = addDefinition({addMesh(defaultLayer)});
  CRhinoInstanceObject* ref = addReference(def, ON_Xform::TranslationTransformation(1, 0, 0));
  // The reference itself holds Paint, so from parent can be resolved at once instead of staying
  // open.
  ref->SetRdkMaterial(paint);
  ref->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_parent);
  auto node = makeBlockRefNode(*ref);
  EXPECT_EQ(node->materialIdentifier.kind, MaterialIdentifier::kMaterial);
  EXPECT_EQ(node->materialIdentifier.material, paint);
  // A translation by (1, 0, 0) keeps the axes aligned, the scale uniform and the frame orthogonal,
  // so all three flags are set.
  EXPECT_EQ(node->flags, BlockRefNode::kAxisAligned | BlockRefNode::kSimilarity | BlockRefNode::kOrthogonalFrame);
}

}  // namespace
