// The document model stand-in as the render path relies on it: iterator filters, lookups by id,
// layer visibility under hidden parents, block queries, and the two metres-per-unit overloads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "RhRdkHeaders.h"
#include "rdkHost.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"

namespace {

// Fixture that opens an empty document with four added layers before each test and closes it
// after; tests add named mesh objects and compare the names an iterator yields, in order.
class DocumentModel : public ::testing::Test {
 protected:
  // The tests rely on the layers landing in this order: "plain" at index 0, the layer add() uses
  // by default, and "off" at index 1, which the iterator test passes as a literal.
  void SetUp() override {
    doc = rhinohost::openEmptyDocument();
    CRhinoLayer plain, off, hiddenParent, child;
    plain.SetName(L"plain");
    off.SetName(L"off");
    off.SetVisible(false);
    hiddenParent.SetName(L"parent");
    // The parent is hidden only in the model, not through its own visible flag, so the child test
    // can tell the two kinds of visibility apart.
    hiddenParent.SetModelVisible(false);
    child.SetName(L"child");
    doc->LayerTable().AddLayer(plain);
    doc->LayerTable().AddLayer(off);
    int p = doc->LayerTable().AddLayer(hiddenParent);
    // The parent's id is read from the table entry at the index AddLayer returned, and the child
    // refers to its parent by that id.
    child.SetParentLayerId(doc->LayerTable()[p].Id());
    // Stays -1 until SetUp runs; the tests use it as the child layer's index.
    childLayer = doc->LayerTable().AddLayer(child);
  }
  // The RDK document is released while the document is still open, and only then is the document
  // closed.
  void TearDown() override {
    rdkhost::releaseDocument(*doc);
    rhinohost::closeDocument(doc);
  }
  // The document takes the object by move, and the returned pointer is what tests use to change
  // mode or flags after adding.
  CRhinoObject* add(const wchar_t* name, int layer = 0) {
    auto o = std::make_unique<CRhinoMeshObject>();
    o->AttributesForEditing().m_name = ON_wString(name);
    o->AttributesForEditing().m_layer_index = layer;
    return doc->AddObject(std::move(o));
  }
  // State and category are bit masks handed straight to the iterator; names are kept in iteration
  // order, so expectations check order as well as membership.
  std::vector<std::wstring> iterate(unsigned int state, unsigned int category) {
    std::vector<std::wstring> names;
    CRhinoObjectIterator it(*doc, state, category);
    for (CRhinoObject* o = it.First(); o; o = it.Next()) names.push_back(o->Attributes().m_name.str());
    return names;
  }
  CRhinoDoc* doc = nullptr;
  int childLayer = -1;
};

TEST_F(DocumentModel, IteratorStateAndCategoryFilters) {
  add(L"normal");
  // Index 1 is the "off" layer from SetUp.
  add(L"on off layer", 1);
  add(L"under hidden parent", childLayer);
  add(L"hidden")->AttributesForEditing().SetMode(ON::object_mode::hidden_object);
  add(L"locked")->AttributesForEditing().SetMode(ON::object_mode::locked_object);
  add(L"deleted")->SetDeleted(true);
  add(L"definition")->SetInstanceDefinitionGeometry(true);
  add(L"reference")->SetReference(true);

  // Locked and reference objects pass this filter; objects hidden by their mode or layer, deleted
  // objects and definition geometry do not.
  EXPECT_EQ(iterate(CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_and_reference_objects),
            (std::vector<std::wstring>{L"normal", L"locked", L"reference"}));
  EXPECT_EQ(iterate(CRhinoObjectIterator::normal_objects, CRhinoObjectIterator::active_objects),
            (std::vector<std::wstring>{L"normal"}));
  // An object counts as hidden when its layer is off, when its layer's parent is hidden in the
  // model, or when its own mode is hidden.
  EXPECT_EQ(iterate(CRhinoObjectIterator::hidden_objects, CRhinoObjectIterator::active_objects),
            (std::vector<std::wstring>{L"on off layer", L"under hidden parent", L"hidden"}));
  // Deleted objects and definition geometry are found only when their state bits are asked for,
  // and the bits combine with |.
  EXPECT_EQ(iterate(CRhinoObjectIterator::deleted_objects | CRhinoObjectIterator::idef_objects,
                    CRhinoObjectIterator::active_and_reference_objects),
            (std::vector<std::wstring>{L"deleted", L"definition"}));
}

TEST_F(DocumentModel, ChildOfHiddenParentIsHiddenInTheModelOnly) {
  const CRhinoLayer& child = doc->LayerTable()[childLayer];
  EXPECT_TRUE(child.IsVisible());
  EXPECT_FALSE(child.ModelIsVisible());
  // Index 99 is past the five layers SetUp adds.
  EXPECT_TRUE(doc->LayerTable()[99].IsVisible());  // an invalid index answers the default layer
}

TEST_F(DocumentModel, LookupsByIdAndBlockQueries) {
  CRhinoObject* member = add(L"member");
  member->SetInstanceDefinitionGeometry(true);
  // The member was marked as definition geometry before the definition lists it by id.
  auto inner = std::make_unique<CRhinoInstanceDefinition>(doc);
  inner->AddObjectId(member->Id());
  int innerIndex = doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(inner));
  const CRhinoInstanceDefinition* innerDef = doc->InstanceDefinitionTable()[innerIndex];

  // This reference is itself definition geometry inside the outer definition, so the inner
  // definition ends up with two references (this one and top) and one container (outer).
  auto nested = std::make_unique<CRhinoInstanceObject>();
  nested->SetInstanceDefinitionId(innerDef->Id());
  nested->SetInstanceDefinitionGeometry(true);
  CRhinoObject* nestedRef = doc->AddObject(std::move(nested));
  auto outer = std::make_unique<CRhinoInstanceDefinition>(doc);
  outer->AddObjectId(nestedRef->Id());
  doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(outer));

  auto top = std::make_unique<CRhinoInstanceObject>();
  top->SetInstanceDefinitionId(innerDef->Id());
  CRhinoObject* topRef = doc->AddObject(std::move(top));

  EXPECT_EQ(CRhinoObject::FromId(doc->RuntimeSerialNumber(), member->Id()), member);
  // A serial number that names no open document finds nothing, even for the id of a live object.
  EXPECT_EQ(CRhinoObject::FromId(doc->RuntimeSerialNumber() + 1000, member->Id()), nullptr);
  EXPECT_EQ(doc->LookupObject(ON_CreateId()), nullptr);
  EXPECT_EQ(CRhinoInstanceObject::Cast(topRef)->InstanceDefinition(), innerDef);
  ON_SimpleArray<const CRhinoInstanceObject*> refs;
  EXPECT_EQ(innerDef->GetReferences(refs), 2);
  ON_SimpleArray<const CRhinoInstanceDefinition*> containers;
  EXPECT_EQ(innerDef->GetContainers(containers), 1);
  EXPECT_EQ(innerDef->Object(0), member);
  // An index past the single member gives null.
  EXPECT_EQ(innerDef->Object(1), nullptr);
}

// A reference's box is its definition's objects' boxes placed by its transform, a nested
// reference's worked out once however often its container is placed: a block that doubles at each
// of 40 levels (2^39 copies of its triangle) is boxed at once, and so is the same block turned.
TEST_F(DocumentModel, ABlockThatMultipliesIsBoxedInOnePass) {
  // One triangle spanning 0 to 1 in x and y at z = 0.
  auto mesh = std::make_shared<ON_Mesh>();
  mesh->SetVertex(0, ON_3dPoint(0, 0, 0));
  mesh->SetVertex(1, ON_3dPoint(1, 0, 0));
  mesh->SetVertex(2, ON_3dPoint(0, 1, 0));
  mesh->SetTriangle(0, 0, 1, 2);
  CRhinoObject* leaf = add(L"leaf");
  // The triangle reaches the bounding box only through the leaf's cached render mesh.
  leaf->SetCachedMeshes(ON::mesh_type::render_mesh, {mesh});
  leaf->SetInstanceDefinitionGeometry(true);
  std::vector<ON_UUID> members{leaf->Id()};
  const CRhinoInstanceDefinition* below = nullptr;
  // Definition k holds the previous level's two references; for k >= 1 those place definition k-1
  // at x = 0 and x = 2^k, so its width is 1 + 2 + ... + 2^k = 2^(k+1) - 1; below ends as
  // definition 39.
  for (int level = 0; level < 40; ++level) {
    auto definition = std::make_unique<CRhinoInstanceDefinition>(doc);
    definition->SetId(ON_CreateId());
    for (const ON_UUID& id : members) definition->AddObjectId(id);
    below = doc->InstanceDefinitionTable()[doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(definition))];
    members.clear();
    // ldexp(1.0, level + 1) is 2^(level + 1), for example 2 at level 0; every offset and the final
    // width 2^40 - 1 are exact in a double, so the maximum can be compared with EXPECT_EQ.
    for (double x : {0.0, std::ldexp(1.0, level + 1)}) {
      auto reference = std::make_unique<CRhinoInstanceObject>();
      reference->SetInstanceDefinitionId(below->Id());
      reference->SetInstanceXform(ON_Xform::TranslationTransformation(x, 0, 0));
      reference->SetInstanceDefinitionGeometry(true);
      members.push_back(doc->AddObject(std::move(reference))->Id());
    }
  }
  // The tower places the top definition once, raised 5 in z; since the triangle is flat, both z
  // bounds of the box are 5.
  auto tower = std::make_unique<CRhinoInstanceObject>();
  tower->SetInstanceDefinitionId(below->Id());
  tower->SetInstanceXform(ON_Xform::TranslationTransformation(0, 0, 5));
  const CRhinoObject* placed = doc->AddObject(std::move(tower));
  const ON_BoundingBox box = placed->BoundingBox();
  ASSERT_TRUE(box.IsValid());
  EXPECT_EQ(box.Min(), ON_3dPoint(0, 0, 5));
  // Level k places its block at 0 and at 2^k: 2 + 4 + ... + 2^39 beyond the triangle's own 1.
  EXPECT_EQ(box.Max(), ON_3dPoint(std::ldexp(1.0, 40) - 2 + 1, 1, 5));
}

// MetersPerUnit with a NaN argument calls the other overload; a product of 1.0 for each unit
// system shows the two are reciprocal.
TEST(UnitSystem, TheTwoMetresPerUnitOverloadsAreReciprocal) {
  for (auto u : {ON::LengthUnitSystem::Millimeters, ON::LengthUnitSystem::Meters, ON::LengthUnitSystem::Inches}) {
    ON_UnitSystem s(u);
    EXPECT_DOUBLE_EQ(s.MetersPerUnit() * s.MetersPerUnit(ON_DBL_QNAN), 1.0);
  }
  // The no-argument overload answers 1000 for millimetres, so by the loop above the NaN overload
  // answers 0.001.
  EXPECT_DOUBLE_EQ(ON_UnitSystem(ON::LengthUnitSystem::Millimeters).MetersPerUnit(), 1000.0);
}

TEST(RdkStandIn, UuidTextIsUpperCaseAndDefaultMaterialIsFound) {
  ON_UUID id = ON_UuidFromString("1a2b3c4d-0000-4000-8000-00000000abcd");
  // String(n) gives the first n characters of the upper-case text: 36 gives all of it, 4 gives
  // "1A2B".
  EXPECT_EQ(CRhRdkUuid(id).String(36), ON_wString(L"1A2B3C4D-0000-4000-8000-00000000ABCD"));
  EXPECT_EQ(CRhRdkUuid(id).String(4), ON_wString(L"1A2B"));
  // This test opens its own document, so it releases and closes it itself at the end.
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  ON_UUID defaultId = RhRdkMaterialInstanceId(*doc, doc->MaterialTable().DefaultMaterial());
  EXPECT_EQ(defaultId, uuidDefaultMaterialInstance);
  EXPECT_NE(dynamic_cast<const CRhRdkMaterial*>(RhRdkFindContentInstance(doc, defaultId)), nullptr);
  // Once the RDK document has no default material, the same id no longer finds any content.
  CRhRdkDocument::Get(*doc).SetDefaultMaterial(nullptr);
  EXPECT_EQ(RhRdkFindContentInstance(doc, defaultId), nullptr);
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

}  // namespace
