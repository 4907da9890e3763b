// The change set: entries per object and component, flags, materials, texture extensions.
#include <gtest/gtest.h>

#include <memory>

#include "changeSet.h"
#include "nimbMaterialRecord.h"

namespace {

// Each test gets its own document and an empty change set; the helpers put objects and definitions
// into that document so they carry the ids the set keys its entries by.
class ChangeSetTest : public ::testing::Test {
 protected:
  // The document takes ownership of the moved object, so the returned reference stays valid only
  // while the fixture's document lives.
  CRhinoObject& addObject(std::unique_ptr<CRhinoObject> object) { return *doc.AddObject(std::move(object)); }
  CRhinoInstanceDefinition& addDefinition() {
    // The table's add returns only an index, so the definition is fetched again by that index to
    // hand back an editable reference.
    int index = doc.InstanceDefinitionTable().AddInstanceDefinition(std::make_unique<CRhinoInstanceDefinition>(&doc));
    return *doc.InstanceDefinitionTable().DefinitionForEditing(index);
  }
  CRhinoDoc doc;
  ChangeSet set;
};

TEST_F(ChangeSetTest, ObjectMarkedTwiceKeepsOneEntryWithItsFirstType) {
  CRhinoObject& brep = addObject(std::make_unique<CRhinoBrepObject>());
  set.markObjectChanged(brep);
  // The same id later seen as another kind of object (replaced in place) keeps the first type.
  auto mesh = std::make_unique<CRhinoMeshObject>();
  // Giving the unadded mesh the brep's id makes the set see both as one object, which is what
  // routes the second mark to the existing entry.
  mesh->AttributesForEditing().m_uuid = brep.Id();
  ChangeEntry& again = set.markObjectChanged(*mesh);
  ASSERT_EQ(set.objects.size(), 1u);
  // The second mark returns a reference to the same stored entry, not a new one, so callers may
  // edit what it returns.
  EXPECT_EQ(&again, &set.objects.at(brep.Id()));
  EXPECT_EQ(again.id, brep.Id());
  EXPECT_EQ(again.objectType, static_cast<int>(ON::brep_object));
  EXPECT_EQ(again.flags, ChangeSet::kAllFlags);
}

// objectEntry on an unmarked object creates an entry with flags 0; a later mark raises them to all
// flags, and reading the entry again does not reset them.
TEST_F(ChangeSetTest, ObjectEntryAloneLeavesFlagsClear) {
  CRhinoObject& curve = addObject(std::make_unique<CRhinoCurveObject>());
  EXPECT_EQ(set.objectEntry(curve).flags, 0u);
  set.markObjectChanged(curve);
  EXPECT_EQ(set.objectEntry(curve).flags, ChangeSet::kAllFlags);  // an existing entry is unchanged
}

TEST_F(ChangeSetTest, ComponentFlagsAccumulate) {
  CRhinoInstanceDefinition& def = addDefinition();
  set.markComponentAdded(def);
  set.markComponentModified(def);
  ASSERT_EQ(set.components.size(), 1u);
  // Marks OR their bits together rather than replacing each other: added and modified leave 0x21.
  EXPECT_EQ(set.components.at(def.Id()).flags, 0x21u);
  // Component entries keep object type 0, unlike object entries, which take the object's type.
  EXPECT_EQ(set.components.at(def.Id()).objectType, 0);
  set.markComponentDeleted(def);
  // Deleted adds one more bit, 0x02, so 0x21 becomes 0x23.
  EXPECT_EQ(set.components.at(def.Id()).flags, 0x23u);
}

TEST_F(ChangeSetTest, EmptinessTestsAndClear) {
  EXPECT_FALSE(set.hasChangedObjects());
  set.markComponentModified(addDefinition());
  EXPECT_TRUE(set.hasChangedObjects());  // a component alone counts
  EXPECT_FALSE(set.hasChangedMaterials());
  ON_UUID material = ON_CreateId();
  set.addChangedMaterial(material);
  // Adding the same material id twice keeps one element, so the count below is 1.
  set.addChangedMaterial(material);
  EXPECT_EQ(set.materials.size(), 1u);
  EXPECT_TRUE(set.hasChangedMaterials());
  set.markObjectChanged(addObject(std::make_unique<CRhinoBrepObject>()));
  // clear empties objects, components and materials at once, so both emptiness tests turn false
  // again.
  set.clear();
  EXPECT_FALSE(set.hasChangedObjects());
  EXPECT_FALSE(set.hasChangedMaterials());
  EXPECT_TRUE(set.objects.empty());
}

TEST(ChangeIdOrder, ComparesRawBytes) {
  ON_UUID a = ON_nil_uuid, b = ON_nil_uuid;
  a.Data1 = 0x100;                    // little-endian: first byte 0x00
  b.Data1 = 0x001;                    // first byte 0x01
  EXPECT_TRUE(NimbUuidLess{}(a, b));  // raw memory, not the numeric value of Data1
  EXPECT_FALSE(NimbUuidLess{}(b, a));
  // A value is never less than itself, which keeps the comparison usable as an ordering for map
  // and set keys.
  EXPECT_FALSE(NimbUuidLess{}(a, a));
}

// An empty expected set means the path yields no extension and nothing is inserted.
struct ExtensionCase {
  const wchar_t* path;
  std::set<std::string> expected;
};

class TextureExtensionTest : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(TextureExtensionTest, CollectsTheExtension) {
  NimbTextureRecord texture;
  texture.filePath = GetParam().path;
  // Each case starts from an empty set, so the result holds only what this one path contributed.
  std::set<std::string> extensions;
  collectTextureExtension(extensions, texture);
  EXPECT_EQ(extensions, GetParam().expected);
}

// The extension is the text after the last dot of the last path component, with either slash
// ending a component, and the case of its letters kept.
INSTANTIATE_TEST_SUITE_P(
    Paths, TextureExtensionTest,
    ::testing::Values(ExtensionCase{L"C:\\maps\\wood.JPG", {"JPG"}}, ExtensionCase{L"/maps/wood.png", {"png"}},
                      ExtensionCase{L"C:\\maps.v2\\wood", {}},            // the folder's dot is not the file's
                      ExtensionCase{L"C:\\maps/archive.tar.gz", {"gz"}},  // mixed separators, last dot
                      ExtensionCase{L"C:\\maps\\.hidden", {}},            // a leading dot only
                      ExtensionCase{L"C:\\maps\\name.", {}},              // nothing after the dot
                      ExtensionCase{L"", {}}));

// The set compares strings by their exact characters, so the same extension in two cases becomes
// two entries.
TEST(TextureExtensions, CaseIsKept) {
  std::set<std::string> extensions;
  NimbTextureRecord upper, lower;
  upper.filePath = L"a.PNG";
  lower.filePath = L"b.png";
  collectTextureExtension(extensions, upper);
  collectTextureExtension(extensions, lower);
  EXPECT_EQ(extensions, (std::set<std::string>{"PNG", "png"}));
}

}  // namespace
