// Scene visitors: the from-parent material walk through nested blocks, composed transforms,
// definition filters, custom render meshes and mesh creation.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "docFixture.h"
#include "nimbRhVisitor.h"
#include "testSupport.h"

namespace {

using nimbtest::kRhino7;

// Inner holds o (material from parent, own material Mo unless told otherwise); Outer holds the
// reference B to Inner; the document holds the reference A to Outer.
std::string nestedDoc(const std::string& sourceA, const std::string& sourceB, bool layerAHasMaterial,
                      bool oHasMaterial) {
  // The doubled braces are literal JSON braces for fmt. The four {} slots fill in text order:
  // LayerA's optional material, then o's optional material, then B's source, then A's source. That
  // is why sourceB is passed before sourceA.
  return fmt::format(R"({{
    "materials": [{{"name": "Mo"}}, {{"name": "MA"}}, {{"name": "MB"}}, {{"name": "LA"}}, {{"name": "LB"}}],
    "layers": [{{"name": "Default"}}, {{"name": "LayerA" {}}}, {{"name": "LayerB", "material": "LB"}}],
    "blocks": [
      {{"name": "Inner", "objects": [{{"name": "o", "materialSource": "parent" {},
         "mesh": {{"vertices": [[1,0,0],[2,0,0],[1,1,0]], "faces": [[0,1,2]]}}}}]}},
      {{"name": "Outer", "objects": [{{"name": "B", "type": "instance", "block": "Inner", "layer": "LayerB",
         "materialSource": "{}", "material": "MB", "rotateZ": 90}}]}}],
    "objects": [{{"name": "A", "type": "instance", "block": "Outer", "layer": "LayerA", "materialSource": "{}",
                 "material": "MA", "translate": [10, 0, 0]}}]
  }})",
                     layerAHasMaterial ? R"(, "material": "LA")" : "", oHasMaterial ? R"(, "material": "Mo")" : "",
                     sourceB, sourceA);
}

// One row of the material-walk table. It holds the sources of the two references and whether
// LayerA and o carry materials. For each deliverable it holds the material name the single mesh
// must get and whether the walk reached the outermost reference.
struct WalkCase {
  const char* label;
  const char* sourceA;
  const char* sourceB;
  bool layerAHasMaterial;
  bool oHasMaterial;
  // Per deliverable: in Rhino 7 an entry from layer inside the walk defers to the outermost entry.
  const char* expected8;
  bool outermostReached8;
  const char* expected7;
  bool outermostReached7;
  // kRhino7 is fixed per build, so each row checks only the pair for the deliverable under test.
  const char* expected() const { return kRhino7 ? expected7 : expected8; }
  bool outermostReached() const { return kRhino7 ? outermostReached7 : outermostReached8; }
};

class MaterialWalk : public ::testing::TestWithParam<WalkCase> {};

// Both visitors start at the top reference A and must agree. The document holds exactly one mesh,
// o's triangle, so each callback list has one entry whose name is the resolved material.
TEST_P(MaterialWalk, BothVisitorsResolveTheSameMaterial) {
  const WalkCase& c = GetParam();
  // DocFixture builds the document from the JSON that nestedDoc fills with this row's sources and
  // material flags.
  DocFixture f(nestedDoc(c.sourceA, c.sourceB, c.layerAHasMaterial, c.oHasMaterial));
  auto* a = CRhinoInstanceObject::Cast(f.object("A"));

  // The older visitor hands the callback a raw material pointer; materialName turns it into the
  // name compared with the table.
  NimbRhVisitor v1(ON::mesh_type::render_mesh, f.doc);
  std::vector<std::string> got1;
  v1.callback = [&](const CRhinoObject&, const ON_Mesh&, const CRhRdkMaterial* m, const ON_Xform&) {
    got1.push_back(materialName(m));
  };
  v1.visitInstance(a);
  EXPECT_EQ(got1, std::vector<std::string>{c.expected()});
  EXPECT_EQ(v1.outermostInstanceReached, c.outermostReached());

  // The live-sync visitor reports a MaterialIdentifier instead. Under a top-level reference every
  // row must resolve to a concrete material, so any other kind fails the row.
  NimbRhVisitorV2 v2(ON::mesh_type::render_mesh, f.doc);
  std::vector<std::string> got2;
  v2.callback = [&](const CRhinoObject&, ON_MeshWrapper, MaterialIdentifier id, const ON_Xform&) {
    EXPECT_EQ(id.kind, MaterialIdentifier::kMaterial);
    got2.push_back(materialName(id.material));
  };
  v2.visitInstance(a);
  EXPECT_EQ(got2, std::vector<std::string>{c.expected()});
  EXPECT_EQ(v2.outermostInstanceReached, c.outermostReached());
  // Both stacks are expected to be empty after the visit, so whatever entering A and B pushes has
  // to be popped again. Otherwise entries would carry over into a later visit on the same visitor.
  EXPECT_TRUE(v2.ancestorStack.empty());
  EXPECT_TRUE(v2.transformStack.empty());
}

// Take the row InnerLayerUnderOuterLayer as an example. o defers to B, and B takes LayerB's
// material. Rhino 8 stops there with LB and never reaches A, so the flag is false. Rhino 7 defers
// that inner layer entry to the outermost reference A, whose layer gives LA, and the flag is true.
// The last lambda names each instantiation after its label.
INSTANTIATE_TEST_SUITE_P(
    NestedBlocks, MaterialWalk,
    //                 label                             A         B         LA     Mo     Rhino 8        Rhino 7
    ::testing::Values(WalkCase{"OuterLayerDecides", "layer", "parent", true, true, "LA", true, "LA", true},
                      WalkCase{"OuterObjectDecides", "object", "parent", true, true, "MA", true, "MA", true},
                      WalkCase{"AllFromParentKeepsOwn", "parent", "parent", true, true, "Mo", true, "Mo", true},
                      WalkCase{"AllFromParentFallsToDefault", "parent", "parent", true, false, "Default", true,
                               "Default", true},
                      WalkCase{"InnerLayerUnderOuterLayer", "layer", "layer", true, true, "LB", false, "LA", true},
                      WalkCase{"InnerLayerUnderOuterObject", "object", "layer", true, true, "LB", false, "MA", true},
                      WalkCase{"InnerLayerUnderOuterParent", "parent", "layer", true, true, "LB", false, "Mo", true},
                      WalkCase{"InnerLayerUnderOuterParentToDefault", "parent", "layer", true, false, "LB", false,
                               "Default", true},
                      WalkCase{"NullLayerMaterialFallsBack", "layer", "parent", false, true, "Mo", true, "Mo", true},
                      WalkCase{"NullLayerMaterialToDefault", "layer", "parent", false, false, "Default", true,
                               "Default", true}),
    [](const auto& info) { return std::string(info.param.label); });

// Outer's definition is visited with no reference around it. Both from-parent steps run out of
// ancestors, so the only mesh comes back as kUnresolved with no material, while the outermost flag
// is still set.
TEST(Visitor, DefinitionVisitedDirectlyLeavesFromParentUnresolved) {
  DocFixture f(nestedDoc("layer", "parent", true, true));
  NimbRhVisitorV2 v(ON::mesh_type::render_mesh, f.doc);
  std::vector<MaterialIdentifier> got;
  v.callback = [&](const CRhinoObject&, ON_MeshWrapper, MaterialIdentifier id, const ON_Xform&) { got.push_back(id); };
  v.visitDefinition(f.block("Outer"));  // Outer -> B (from parent) -> Inner -> o (from parent)
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, MaterialIdentifier::kUnresolved);
  EXPECT_EQ(got[0].material, nullptr);
  EXPECT_TRUE(v.outermostInstanceReached);
}

// With no reference on the stack, a from-parent object keeps its own material, or Default when it
// has none. outermostInstanceReached is left false because nothing was walked.
TEST(Visitor, ObjectOutsideReferencesKeepsOwnOrDefaultAndFlagStaysFalse) {
  DocFixture f(R"({"materials": [{"name": "Own"}],
    "objects": [{"name": "with", "materialSource": "parent", "material": "Own",
                 "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
                {"name": "without", "materialSource": "parent",
                 "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}}]})");
  NimbRhVisitorV2 v(ON::mesh_type::render_mesh, f.doc);
  std::vector<std::string> got;
  v.callback = [&](const CRhinoObject&, ON_MeshWrapper, MaterialIdentifier id, const ON_Xform&) {
    got.push_back(materialName(id.material));
  };
  v.visitObject(f.object("with"));
  v.visitObject(f.object("without"));
  EXPECT_EQ(got, (std::vector<std::string>{"Own", "Default"}));
  EXPECT_FALSE(v.outermostInstanceReached);
}

// The brep has two meshes and a component material only for index 0. o is from parent inside
// reference A on LayerA (material LA), yet the expected names never use LA. Mesh 0 gets Face0,
// mesh 1 gets the object's own material, and the flag stays false.
TEST(Visitor, ComponentMaterialsNeverWalkTheStack) {
  DocFixture f(R"({"materials": [{"name": "Face0"}, {"name": "Own"}, {"name": "LA"}],
    "layers": [{"name": "Default"}, {"name": "LayerA", "material": "LA"}],
    "blocks": [{"name": "B", "objects": [{"name": "o", "type": "brep", "materialSource": "parent", "material": "Own",
        "componentMaterials": [{"index": 0, "material": "Face0"}],
        "meshes": [{"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]},
                   {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}]}]}],
    "objects": [{"name": "A", "type": "instance", "block": "B", "layer": "LayerA"}]})");
  NimbRhVisitor v(ON::mesh_type::render_mesh, f.doc);
  std::vector<std::string> got;
  v.callback = [&](const CRhinoObject&, const ON_Mesh&, const CRhRdkMaterial* m, const ON_Xform&) {
    got.push_back(materialName(m));
  };
  v.visitInstance(CRhinoInstanceObject::Cast(f.object("A")));
  EXPECT_EQ(got, (std::vector<std::string>{"Face0", "Own"}));
  EXPECT_FALSE(v.outermostInstanceReached);
}

// The transform pushed before the visit stands for the creator's own transform. It must sit
// outside A's and B's transforms in the world matrix, and the visit must leave exactly that one
// entry on the stack.
TEST(Visitor, TransformsComposeOutermostFirstWithTheCreatorsOwn) {
  DocFixture f(nestedDoc("layer", "parent", true, true));
  NimbRhVisitorV2 v(ON::mesh_type::render_mesh, f.doc);
  v.transformStack.push_back(ON_Xform::DiagonalTransformation(2, 2, 2));
  std::vector<ON_3dPoint> firstVertex;
  v.callback = [&](const CRhinoObject&, ON_MeshWrapper w, MaterialIdentifier, const ON_Xform& world) {
    // m_V holds single-precision points, so the vertex is widened to ON_3dPoint before the world
    // transform is applied.
    firstVertex.push_back(world * ON_3dPoint(w.mesh()->m_V[0]));
  };
  v.visitInstance(CRhinoInstanceObject::Cast(f.object("A")));
  ASSERT_EQ(firstVertex.size(), 1u);
  // (1,0,0) rotated by B to (0,1,0), moved by A to (10,1,0), scaled by the creator to (20,2,0).
  EXPECT_NEAR(firstVertex[0].x, 20.0, 1e-9);
  EXPECT_NEAR(firstVertex[0].y, 2.0, 1e-9);
  EXPECT_NEAR(firstVertex[0].z, 0.0, 1e-9);
  EXPECT_EQ(v.transformStack.size(), 1u);
}

// Each member of B differs from "shown" in one way only. The last one is a reference to a
// definition that is deleted before the visit. Only "shown" may reach the live-sync callback in
// either build.
TEST(Visitor, DefinitionMembersThatAreHiddenOrInNoSpaceAreSkipped) {
  DocFixture f(R"({
    "layers": [{"name": "Default"}, {"name": "Off", "visible": false}, {"name": "Parent", "visible": false},
               {"name": "Child", "parent": "Parent"}],
    "blocks": [{"name": "B", "objects": [
      {"name": "shown", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
      {"name": "layer off", "layer": "Off", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
      {"name": "parent off", "layer": "Child", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
      {"name": "hidden", "mode": "hidden", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
      {"name": "invisible", "visible": false, "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
      {"name": "no space", "space": "none", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
      {"name": "dangling", "type": "instance", "block": "Gone"}]},
      {"name": "Gone", "objects": []}],
    "objects": [{"name": "A", "type": "instance", "block": "B"}]})");
  // A definition deleted after the reference to it was made leaves the reference dangling.
  ASSERT_TRUE(f.doc->InstanceDefinitionTable().DeleteInstanceDefinition(f.block("Gone")->Index()));
  // exported collects the older visitor's object names and synced the live-sync visitor's; per the
  // expectations below they differ only for "parent off" in Rhino 7.
  std::vector<std::string> exported, synced;
  NimbRhVisitor v1(ON::mesh_type::render_mesh, f.doc);
  v1.callback = [&](const CRhinoObject& o, const ON_Mesh&, const CRhRdkMaterial*, const ON_Xform&) {
    exported.push_back(ON_String(o.Attributes().m_name).str());
  };
  NimbRhVisitorV2 v2(ON::mesh_type::render_mesh, f.doc);
  v2.callback = [&](const CRhinoObject& o, ON_MeshWrapper, MaterialIdentifier, const ON_Xform&) {
    synced.push_back(ON_String(o.Attributes().m_name).str());
  };
  // Visiting "dangling" directly, as well as through A, checks that a reference whose definition
  // no longer exists yields no meshes.
  for (const char* name : {"A", "dangling"}) {
    v1.visitInstance(CRhinoInstanceObject::Cast(f.object(name)));
    v2.visitInstance(CRhinoInstanceObject::Cast(f.object(name)));
  }
  // "parent off" is on a layer that is on but hidden in the model by its parent: Rhino 7 has no
  // model visibility to ask; the export keeps it there, live sync asks the layers above, as it
  // does for the objects beside the block.
  const std::vector<std::string> expected =
      kRhino7 ? std::vector<std::string>{"shown", "parent off"} : std::vector<std::string>{"shown"};
  EXPECT_EQ(exported, expected);
  EXPECT_EQ(synced, std::vector<std::string>{"shown"});
}

// "host" refers to the empty block, so anything it yields comes from its custom meshes. The three
// custom instances are, in order: unowned, owned by "other", and owned by "gone", which is purged
// below.
TEST(Visitor, CustomRenderMeshesReachTheCallbackWithOwnerAndComposedTransform) {
  DocFixture f(R"({"materials": [{"name": "Own"}, {"name": "Custom"}],
    "blocks": [{"name": "B", "objects": [
      {"name": "host", "type": "instance", "block": "Empty", "materialSource": "object", "material": "Own",
       "customMeshes": [
         {"mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}, "translate": [0, 0, 5]},
         {"owner": "5D000000-0000-4000-8000-000000000001", "material": "Custom",
          "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
         {"owner": "5D000000-0000-4000-8000-0000000000FF",
          "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}}]}]},
      {"name": "Empty", "objects": []}],
    "objects": [{"name": "A", "type": "instance", "block": "B", "translate": [10, 0, 0]},
                {"name": "other", "id": "5D000000-0000-4000-8000-000000000001", "type": "curve"},
                {"name": "gone", "id": "5D000000-0000-4000-8000-0000000000FF", "type": "curve"}]})");
  // The owner of the third instance is purged after the custom meshes were made.
  ASSERT_TRUE(f.doc->PurgeObject(f.object("gone")));
  NimbRhVisitorV2 v(ON::mesh_type::render_mesh, f.doc);
  struct Hit {
    std::string owner, material;
    ON_3dPoint origin;
    bool shared;
  };
  std::vector<Hit> hits;
  // shared records whether the wrapper holds the mesh through a shared_ptr instead of pointing at
  // a mesh kept elsewhere.
  v.callback = [&](const CRhinoObject& o, ON_MeshWrapper w, MaterialIdentifier id, const ON_Xform& world) {
    hits.push_back({ON_String(o.Attributes().m_name).str(), materialName(id.material), world * ON_3dPoint::Origin,
                    std::holds_alternative<std::shared_ptr<const ON_Mesh>>(w.source)});
  };
  v.visitInstance(CRhinoInstanceObject::Cast(f.object("A")));
  if (kRhino7) {
    // Rhino 7 walks every reference inside a definition as a reference: "host" refers to the empty
    // block, and its custom meshes are not asked for.
    EXPECT_TRUE(hits.empty());
    return;
  }
  ASSERT_EQ(hits.size(), 2u);  // the instance whose owner does not exist is skipped
  EXPECT_EQ(hits[0].owner, "host");
  EXPECT_EQ(hits[0].material, "Default");  // no material of its own: the fallback, not the owner's
  // The unowned instance is moved 5 in z and A adds 10 in x, so the origin lands at (10,0,5). The
  // second hit is the instance owned by "other", and it reports "other" as the object.
  EXPECT_EQ(hits[0].origin, ON_3dPoint(10, 0, 5));
  EXPECT_TRUE(hits[0].shared);
  EXPECT_EQ(hits[1].owner, "other");
  EXPECT_EQ(hits[1].material, "Custom");
}

// "srf" is given a mesh list, while "preview only" gets only a creatable preview mesh. The visitor
// must therefore fall through render and analysis meshes to create a preview for it.
TEST(Visitor, MeshesAreCreatedWhenMissingRenderThenAnalysisThenPreview) {
  DocFixture f(R"({"objects": [{"name": "srf", "type": "brep",
                               "meshes": [{"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}]},
                              {"name": "preview only", "type": "brep"}]})");
  auto preview = std::make_shared<ON_Mesh>();
  preview->m_V.Append(ON_3fPoint(0, 0, 0));
  preview->m_V.Append(ON_3fPoint(1, 0, 0));
  preview->m_V.Append(ON_3fPoint(0, 1, 0));
  preview->SetTriangle(0, 0, 1, 2);
  f.object("preview only")->SetCreatableMeshes(ON::mesh_type::preview_mesh, {preview});

  NimbRhVisitor v(ON::mesh_type::render_mesh, f.doc);
  int calls = 0;
  v.callback = [&](const CRhinoObject&, const ON_Mesh&, const CRhRdkMaterial*, const ON_Xform&) { ++calls; };
  // Visiting "srf" twice gives two callbacks but a MeshCreationCount of one: the second visit uses
  // what the first left on the object instead of creating again.
  v.visitObject(f.object("srf"));
  v.visitObject(f.object("srf"));
  v.visitObject(f.object("preview only"));
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(f.object("srf")->MeshCreationCount(), 1);
  ON_SimpleArray<const ON_Mesh*> meshes;
  // After its visit the preview mesh is stored on "preview only" as exactly one mesh.
  EXPECT_EQ(f.object("preview only")->GetMeshes(ON::mesh_type::preview_mesh, meshes), 1);
}

TEST(Visitor, EmptyCallbackThrowsAtTheFirstMesh) {
  DocFixture f(R"({"objects": [{"name": "m", "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}}]})");
  NimbRhVisitorV2 v(ON::mesh_type::render_mesh, f.doc);
  // No callback is set, so calling the empty std::function at the object's mesh throws
  // std::bad_function_call. The visitor lets it propagate out of visitObject.
  EXPECT_THROW(v.visitObject(f.object("m")), std::bad_function_call);
}

// Each object differs from "ok" in one respect. It is in hidden mode, or has no space, or sits on
// a layer below the off layer P at depth one (C) or two (G), or on a layer hidden only in the
// model (M).
TEST(Visitor, VisibleForSyncNeedsObjectSpaceAndALayerShownInTheModel) {
  DocFixture f(R"({"layers": [{"name": "Default"}, {"name": "P", "visible": false}, {"name": "C", "parent": "P"},
                              {"name": "G", "parent": "C"}, {"name": "M", "modelVisible": false}],
    "objects": [{"name": "ok", "type": "curve"}, {"name": "hidden", "type": "curve", "mode": "hidden"},
                {"name": "nospace", "type": "curve", "space": "none"}, {"name": "child", "type": "curve", "layer": "C"},
                {"name": "grandchild", "type": "curve", "layer": "G"},
                {"name": "model hidden", "type": "curve", "layer": "M"}]})");
  EXPECT_TRUE(isVisibleForSync(*f.object("ok")));
  EXPECT_FALSE(isVisibleForSync(*f.object("hidden")));
  EXPECT_FALSE(isVisibleForSync(*f.object("nospace")));
  // On a layer that is on, below a layer that is off: hidden in both deliverables, at any depth.
  EXPECT_FALSE(isVisibleForSync(*f.object("child")));
  EXPECT_FALSE(isVisibleForSync(*f.object("grandchild")));
  // On a layer hidden only in the model, no layer above it off: Rhino 7 has no model visibility to
  // ask and keeps it.
  EXPECT_EQ(isVisibleForSync(*f.object("model hidden")), kRhino7);
}

// The bits of i give the vertices (0,0), (1,0), (0,1) and (1,1), and the quad 0,1,3,2 runs round
// them. editableMesh splits that quad into two triangles in a copy, while the borrowed mesh keeps
// its single quad.
TEST(MeshWrapper, EditableCopyNeverTouchesTheBorrowedMesh) {
  ON_Mesh borrowed;
  for (int i = 0; i < 4; ++i) borrowed.m_V.Append(ON_3fPoint(float(i & 1), float(i >> 1), 0));
  borrowed.SetQuad(0, 0, 1, 3, 2);
  ON_MeshWrapper w(&borrowed);
  EXPECT_EQ(w.mesh(), &borrowed);
  ON_Mesh* copy = w.editableMesh();
  EXPECT_NE(copy, &borrowed);
  EXPECT_EQ(copy->TriangleCount(), 2);
  EXPECT_EQ(borrowed.QuadCount(), 1);
  EXPECT_EQ(w.mesh(), copy);
  // Once it has copied, the wrapper points at its copy for both mesh() and later editableMesh()
  // calls, so a second request makes no further copy.
  EXPECT_EQ(w.editableMesh(), copy);
}

}  // namespace

namespace {

// One custom-mesh setup for "host": its customMeshes JSON and, per deliverable, the expected hit
// strings in callback order.
struct CustomCase {
  const char* label;
  const char* customMeshes;  // the visited object's custom meshes (JSON)
  // Hits as "owner:material@z" per deliverable: Rhino 8 asks the object (one owner and transform
  // per instance, material resolved by the owner); Rhino 7 asks the RDK's manager (one owner and
  // transform per container, an instance without material takes the owner's, resolved by the
  // visited object).
  std::vector<std::string> hits8;
  std::vector<std::string> hits7;
};

class CustomMeshes : public ::testing::TestWithParam<CustomCase> {};

// One triangle is shared by host's own mesh and the custom meshes. hitText takes z from where the
// world transform puts the origin, so the triangle's coordinates do not affect it.
constexpr const char* kTriangle = R"({"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]})";

// "host" renders its own triangle at z = 0 when nothing custom is found; "other" is a curve;
// "gone" is purged once the custom meshes were made, so an instance can name a missing owner.
std::string customDoc(const std::string& customMeshes) {
  // kTriangle fills host's plain mesh, and the case's text is pasted inside the customMeshes
  // brackets. An empty string gives an empty list, and several objects in the text give several
  // instances.
  return fmt::format(R"({{"materials": [{{"name": "Own"}}, {{"name": "Custom"}}, {{"name": "Other"}}],
    "objects": [{{"name": "host", "materialSource": "object", "material": "Own", "mesh": {},
                  "customMeshes": [{}]}},
                {{"name": "other", "id": "5D000000-0000-4000-8000-000000000001", "type": "curve",
                  "materialSource": "object", "material": "Other"}},
                {{"name": "gone", "id": "5D000000-0000-4000-8000-0000000000FF", "type": "curve"}}]}})",
                     kTriangle, customMeshes);
}

// Formats a hit as name:material@z. For example, "host:Own@5" means host with material Own and a
// world transform that lifts the origin to z 5.
std::string hitText(const CRhinoObject& o, const CRhRdkMaterial* m, const ON_Xform& world) {
  return fmt::format("{}:{}@{}", ON_String(o.Attributes().m_name).str(), materialName(m),
                     (world * ON_3dPoint::Origin).z);
}

}  // namespace

TEST_P(CustomMeshes, BothVisitorsHandOnWhatTheDeliverablesCustomMeshQueryGives) {
  const CustomCase& c = GetParam();
  DocFixture f(customDoc(c.customMeshes));
  // Purging "gone" after the document is built leaves any custom instance that names it without an
  // object.
  ASSERT_TRUE(f.doc->PurgeObject(f.object("gone")));
  const std::vector<std::string>& expected = kRhino7 ? c.hits7 : c.hits8;

  NimbRhVisitor v1(ON::mesh_type::render_mesh, f.doc);
  std::vector<std::string> got1;
  v1.callback = [&](const CRhinoObject& o, const ON_Mesh&, const CRhRdkMaterial* m, const ON_Xform& world) {
    got1.push_back(hitText(o, m, world));
  };
  v1.visitObject(f.object("host"));
  EXPECT_EQ(got1, expected);

  // The live-sync visitor's records are sent after the visit: each keeps its mesh alive.
  NimbRhVisitorV2 v2(ON::mesh_type::render_mesh, f.doc);
  std::vector<std::string> got2;
  // The wrappers are moved out of the callback and checked after the visit. A custom mesh's
  // wrapper must still reach a three-vertex mesh once the visitor has finished.
  std::vector<ON_MeshWrapper> kept;
  v2.callback = [&](const CRhinoObject& o, ON_MeshWrapper w, MaterialIdentifier id, const ON_Xform& world) {
    got2.push_back(hitText(o, id.material, world));
    kept.push_back(std::move(w));
  };
  v2.visitObject(f.object("host"));
  EXPECT_EQ(got2, expected);
  for (const ON_MeshWrapper& w : kept) {
    ASSERT_NE(w.mesh(), nullptr);
    EXPECT_EQ(w.mesh()->VertexCount(), 3);
  }
}

// In SecondInstanceOfAnotherOwner, Rhino 8 reports each instance with its own owner and
// translation (host at 5, other at 7). Rhino 7 reports both under host at the first instance's z
// of 5. In FirstOwnerMissing, Rhino 8 drops only the instance whose owner was purged, while Rhino
// 7 yields nothing at all.
INSTANTIATE_TEST_SUITE_P(
    VisitedObject, CustomMeshes,
    ::testing::Values(
        CustomCase{"NoneGivesThePlainMeshes", "", {"host:Own@0"}, {"host:Own@0"}},
        CustomCase{"OwnMeshWithoutMaterial",
                   R"({"mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}, "translate": [0,0,5]})",
                   {"host:Default@5"},
                   {"host:Own@5"}},
        CustomCase{"SecondInstanceOfAnotherOwner",
                   R"({"mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}, "translate": [0,0,5]},
                      {"owner": "5D000000-0000-4000-8000-000000000001", "material": "Custom", "translate": [0,0,7],
                       "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}})",
                   {"host:Default@5", "other:Custom@7"},
                   {"host:Own@5", "host:Custom@5"}},
        CustomCase{"FirstOwnerMissing",
                   R"({"owner": "5D000000-0000-4000-8000-0000000000FF",
                       "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}},
                      {"owner": "5D000000-0000-4000-8000-000000000001", "translate": [0,0,7],
                       "mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}})",
                   {"other:Default@7"},
                   {}}),
    [](const auto& info) { return std::string(info.param.label); });

// An object renders when it has custom meshes or can be meshed (both deliverables).
TEST(Visitor, HasRenderContentIsCustomMeshesOrMeshable) {
  // This fragment becomes the object's customMeshes member, with kTriangle as its only mesh.
  const std::string custom = fmt::format(R"("customMeshes": [{{"mesh": {}}}])", kTriangle);
  // {0} and {1} are positional, so kTriangle and the custom fragment can each be used by two
  // objects.
  DocFixture f(fmt::format(R"({{"objects": [
      {{"name": "both", "mesh": {0}, {1}}},
      {{"name": "meshable", "mesh": {0}}},
      {{"name": "custom only", "type": "curve", {1}}},
      {{"name": "neither", "type": "curve"}}]}})",
                           kTriangle, custom));
  // "custom only" is a curve with custom meshes, so its true result rests on those meshes alone.
  // "neither", a curve without them, has no render content.
  EXPECT_TRUE(hasRenderContent(*f.object("both"), *f.doc));
  EXPECT_TRUE(hasRenderContent(*f.object("meshable"), *f.doc));
  EXPECT_TRUE(hasRenderContent(*f.object("custom only"), *f.doc));
  EXPECT_FALSE(hasRenderContent(*f.object("neither"), *f.doc));
}
