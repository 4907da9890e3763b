// The document model stand-in as the render path relies on it: iterator filters, lookups by id,
// layer visibility under hidden parents, block queries, and the two metres-per-unit overloads.
#include <gtest/gtest.h>

#include <cmath>

#include "RhRdkHeaders.h"
#include "rdkHost.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"

namespace {

class DocumentModel : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = rhinohost::openEmptyDocument();
    CRhinoLayer plain, off, hiddenParent, child;
    plain.SetName(L"plain");
    off.SetName(L"off");
    off.SetVisible(false);
    hiddenParent.SetName(L"parent");
    hiddenParent.SetModelVisible(false);
    child.SetName(L"child");
    doc->LayerTable().AddLayer(plain);
    doc->LayerTable().AddLayer(off);
    int p = doc->LayerTable().AddLayer(hiddenParent);
    child.SetParentLayerId(doc->LayerTable()[p].Id());
    childLayer = doc->LayerTable().AddLayer(child);
  }
  void TearDown() override {
    rdkhost::releaseDocument(*doc);
    rhinohost::closeDocument(doc);
  }
  CRhinoObject* add(const wchar_t* name, int layer = 0) {
    auto o = std::make_unique<CRhinoMeshObject>();
    o->AttributesForEditing().m_name = ON_wString(name);
    o->AttributesForEditing().m_layer_index = layer;
    return doc->AddObject(std::move(o));
  }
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
  add(L"on off layer", 1);
  add(L"under hidden parent", childLayer);
  add(L"hidden")->AttributesForEditing().SetMode(ON::object_mode::hidden_object);
  add(L"locked")->AttributesForEditing().SetMode(ON::object_mode::locked_object);
  add(L"deleted")->SetDeleted(true);
  add(L"definition")->SetInstanceDefinitionGeometry(true);
  add(L"reference")->SetReference(true);

  EXPECT_EQ(iterate(CRhinoObjectIterator::normal_or_locked_objects, CRhinoObjectIterator::active_and_reference_objects),
            (std::vector<std::wstring>{L"normal", L"locked", L"reference"}));
  EXPECT_EQ(iterate(CRhinoObjectIterator::normal_objects, CRhinoObjectIterator::active_objects),
            (std::vector<std::wstring>{L"normal"}));
  EXPECT_EQ(iterate(CRhinoObjectIterator::hidden_objects, CRhinoObjectIterator::active_objects),
            (std::vector<std::wstring>{L"on off layer", L"under hidden parent", L"hidden"}));
  EXPECT_EQ(iterate(CRhinoObjectIterator::deleted_objects | CRhinoObjectIterator::idef_objects,
                    CRhinoObjectIterator::active_and_reference_objects),
            (std::vector<std::wstring>{L"deleted", L"definition"}));
}

TEST_F(DocumentModel, ChildOfHiddenParentIsHiddenInTheModelOnly) {
  const CRhinoLayer& child = doc->LayerTable()[childLayer];
  EXPECT_TRUE(child.IsVisible());
  EXPECT_FALSE(child.ModelIsVisible());
  EXPECT_TRUE(doc->LayerTable()[99].IsVisible());  // an invalid index answers the default layer
}

TEST_F(DocumentModel, LookupsByIdAndBlockQueries) {
  CRhinoObject* member = add(L"member");
  member->SetInstanceDefinitionGeometry(true);
  auto inner = std::make_unique<CRhinoInstanceDefinition>(doc);
  inner->AddObjectId(member->Id());
  int innerIndex = doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(inner));
  const CRhinoInstanceDefinition* innerDef = doc->InstanceDefinitionTable()[innerIndex];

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
  EXPECT_EQ(CRhinoObject::FromId(doc->RuntimeSerialNumber() + 1000, member->Id()), nullptr);
  EXPECT_EQ(doc->LookupObject(ON_CreateId()), nullptr);
  EXPECT_EQ(CRhinoInstanceObject::Cast(topRef)->InstanceDefinition(), innerDef);
  ON_SimpleArray<const CRhinoInstanceObject*> refs;
  EXPECT_EQ(innerDef->GetReferences(refs), 2);
  ON_SimpleArray<const CRhinoInstanceDefinition*> containers;
  EXPECT_EQ(innerDef->GetContainers(containers), 1);
  EXPECT_EQ(innerDef->Object(0), member);
  EXPECT_EQ(innerDef->Object(1), nullptr);
}

TEST(UnitSystem, TheTwoMetresPerUnitOverloadsAreReciprocal) {
  for (auto u : {ON::LengthUnitSystem::Millimeters, ON::LengthUnitSystem::Meters, ON::LengthUnitSystem::Inches}) {
    ON_UnitSystem s(u);
    EXPECT_DOUBLE_EQ(s.MetersPerUnit() * s.MetersPerUnit(ON_DBL_QNAN), 1.0);
  }
  EXPECT_DOUBLE_EQ(ON_UnitSystem(ON::LengthUnitSystem::Millimeters).MetersPerUnit(), 1000.0);
}

TEST(RdkStandIn, UuidTextIsUpperCaseAndDefaultMaterialIsFound) {
  ON_UUID id = ON_UuidFromString("1a2b3c4d-0000-4000-8000-00000000abcd");
  EXPECT_EQ(CRhRdkUuid(id).String(36), ON_wString(L"1A2B3C4D-0000-4000-8000-00000000ABCD"));
  EXPECT_EQ(CRhRdkUuid(id).String(4), ON_wString(L"1A2B"));
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  ON_UUID defaultId = RhRdkMaterialInstanceId(*doc, doc->MaterialTable().DefaultMaterial());
  EXPECT_EQ(defaultId, uuidDefaultMaterialInstance);
  EXPECT_NE(dynamic_cast<const CRhRdkMaterial*>(RhRdkFindContentInstance(doc, defaultId)), nullptr);
  CRhRdkDocument::Get(*doc).SetDefaultMaterial(nullptr);
  EXPECT_EQ(RhRdkFindContentInstance(doc, defaultId), nullptr);
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

}  // namespace
