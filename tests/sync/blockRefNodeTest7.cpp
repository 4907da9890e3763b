// The Rhino 7 form of a block reference's material: from parent stays open, and the prototype's
// meshes without a material of their own take their layer's material.
#include <set>

#include "blockInstanceManager.h"
#include "syncFixture.h"
#include "textConvert.h"

namespace {

using BlockRefNodeTest = SyncFixture;

TEST_F(BlockRefNodeTest, MaterialFromParentStaysOpenAndMeshesTakeTheirLayerMaterial) {
  const CRhRdkMaterial* stone = addMaterial(L"Stone");
  const int layer = addLayer();
  // The layer, not the mesh, carries Stone; the mesh's material source is set to from parent
  // below.
  doc->LayerTable().LayerForEditing(layer)->SetLayerRdkMaterial(stone);
  CRhinoObject* member = addMesh(layer);
  member->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_parent);
  const CRhinoInstanceDefinition* def = addDefinition({member});
  BlockInstanceManager manager(builder.get(), &progress, doc.get(), session);
  std::vector<CRhinoInstanceObject*> refs;
  // Two references to the same definition, at x offsets 0 and 1, are each set to from parent and
  // registered with the manager before its tasks are built.
  for (int i = 0; i < 2; ++i) {
    refs.push_back(addReference(def, ON_Xform::TranslationTransformation(i, 0, 0)));
    refs.back()->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_parent);
    manager.addInstance(*refs.back());
  }
  auto node = makeBlockRefNode(*refs[0]);
  // Before the manager's tasks run, the node leaves a from-parent material open: its kind is
  // unresolved and it has no material.
  EXPECT_EQ(node->materialIdentifier.kind, MaterialIdentifier::kUnresolved);
  EXPECT_EQ(node->materialIdentifier.material, nullptr);

  tf::Taskflow graph;
  manager.buildTasks(graph);
  run(graph);
  manager.finalize();
  auto nodes = nimbrecorder::nodes(session);
  // Both references share one recorded node, named after the definition's id plus
  // "/material_source", whose single mesh carries Stone; each reference then adds one
  // MaxDuplicateNode call.
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, formatUuid(def->Id()) + "/material_source");
  ASSERT_EQ(nodes[0].meshes.size(), 1u);
  EXPECT_EQ(nodes[0].meshes[0].materialId, wideToUtf8(builder->getRdkMtlId(stone)));
  EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), 2u);
}

}  // namespace
