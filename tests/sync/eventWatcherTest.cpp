// The document event watcher: which document events mark the change set, and when not.
#include <gtest/gtest.h>

#include <memory>

#include "RhRdkDocument.h"
#include "changeSet.h"
#include "logCapture.h"
#include "nimbRhEventWatcher.h"
#include "rhinoHost.h"
#include "rhinoHostEvents.h"
#include "testSupport.h"

namespace {

using nimbtest::kRhino7;

// Returns a fresh default-constructed mesh behind a shared pointer, the form SetCreatableMeshes
// takes in addSurface and the lifetime test.
std::shared_ptr<const ON_Mesh> quadMesh() {
  auto mesh = std::make_shared<ON_Mesh>();
  return mesh;
}

// Each test gets its own document, change set and watcher. SetUp registers and enables the watcher
// and points it at `set`, so every later edit of `doc` is tracked unless the test first passes
// null to setChangeSet. Members are destroyed in reverse order, so the watcher goes before the set
// and the document.
class EventWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    watcher.Register();
    watcher.Enable(true);
    watcher.setChangeSet(&set);
  }
  // A surface that can be meshed (renderable) on a layer.
  CRhinoObject* addSurface(int layer = 0) {
    // The creatable render mesh is what sets these breps apart from the curves of addCurve, which
    // have none.
    auto brep = std::make_unique<CRhinoBrepObject>();
    brep->SetCreatableMeshes(ON::mesh_type::render_mesh, {quadMesh()});
    brep->AttributesForEditing().m_layer_index = layer;
    return doc.AddObject(std::move(brep));
  }
  CRhinoObject* addCurve() { return doc.AddObject(std::make_unique<CRhinoCurveObject>()); }
  // True when the set holds any entry under the object's id, whatever that entry's flags are.
  bool marked(const CRhinoObject* o) const { return set.objects.count(o->Id()) > 0; }

  CRhinoDoc doc;
  ChangeSet set;
  NimbRhEventWatcher watcher;
};

// A curve added while tracking leaves no entry. A surface gets an entry with every flag,
// ChangeSet::kAllFlags, rather than only the added one.
TEST_F(EventWatcherTest, AddingMarksRenderableObjectsOnly) {
  CRhinoObject* curve = addCurve();
  CRhinoObject* surface = addSurface();
  EXPECT_FALSE(marked(curve));
  EXPECT_TRUE(marked(surface));
  EXPECT_EQ(set.objects.at(surface->Id()).flags, ChangeSet::kAllFlags);
}

// One row of the object-event table. The object is created before tracking starts, `edit` must
// report success, and `marks` says whether its id must then be in the set.
struct ObjectEventCase {
  const char* name;
  bool surface;  // else a plain curve
  bool (*edit)(CRhinoDoc&, CRhinoObject*);
  bool marks;
};

class ObjectEventTest : public EventWatcherTest, public ::testing::WithParamInterface<ObjectEventCase> {};

TEST_P(ObjectEventTest, MarksAsTheEventSays) {
  watcher.setChangeSet(nullptr);  // the object exists before tracking starts
  CRhinoObject* o = GetParam().surface ? addSurface() : addCurve();
  doc.DeleteObject(o);  // the undelete case needs a deleted object; harmless for the others
  // rfind(..., 0) == 0 tests for the prefix. DeleteSurface and DeleteCurve undelete the object
  // again, so their edit deletes a live object. The Undelete and Purge rows act on the deleted
  // one.
  if (std::string(GetParam().name).rfind("Delete", 0) == 0) doc.UndeleteObject(o);
  watcher.setChangeSet(&set);
  // The id is read before the edit, so the check never touches `o` after a purge.
  const ON_UUID id = o->Id();
  ASSERT_TRUE(GetParam().edit(doc, o));
  EXPECT_EQ(set.objects.count(id) > 0, GetParam().marks);
}

// The last lambda names each instance by its row, as in
// Events/ObjectEventTest.MarksAsTheEventSays/PurgeCurve.
INSTANTIATE_TEST_SUITE_P(
    Events, ObjectEventTest,
    ::testing::Values(
        ObjectEventCase{"DeleteSurface", true, [](CRhinoDoc& d, CRhinoObject* o) { return d.DeleteObject(o); }, true},
        ObjectEventCase{"DeleteCurve", false, [](CRhinoDoc& d, CRhinoObject* o) { return d.DeleteObject(o); }, false},
        ObjectEventCase{"UndeleteSurface", true, [](CRhinoDoc& d, CRhinoObject* o) { return d.UndeleteObject(o); },
                        true},
        ObjectEventCase{"UndeleteCurve", false, [](CRhinoDoc& d, CRhinoObject* o) { return d.UndeleteObject(o); },
                        false},
        // A purged object is gone: whatever it was, the renderer must drop it.
        ObjectEventCase{"PurgeCurve", false, [](CRhinoDoc& d, CRhinoObject* o) { return d.PurgeObject(o); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Both curves exist before tracking starts. raiseEvent hands the event to the registered watchers
// directly. A replace must leave the set empty. A render-mesh update marks the curve, even though
// adding a curve marks nothing.
TEST_F(EventWatcherTest, MeshUpdateMarksAndReplaceOnlyLogs) {
  watcher.setChangeSet(nullptr);
  CRhinoObject* curve = addCurve();
  CRhinoObject* other = addCurve();
  watcher.setChangeSet(&set);
  rhinohost::raiseEvent([&](CRhinoEventWatcher& w) { w.OnReplaceObject(doc, *curve, *other); });
  EXPECT_TRUE(set.objects.empty());
  rhinohost::raiseEvent([&](CRhinoEventWatcher& w) { w.OnUpdateObjectMesh(doc, *curve, ON::mesh_type::render_mesh); });
  EXPECT_TRUE(marked(curve));
}

// SetInitializing(true) puts the document in its reading state. The add, the delete and the
// material edit made then must leave both the object and the material entries empty. The surface
// `a` was added before tracking and stays unmarked as well.
TEST_F(EventWatcherTest, NothingIsMarkedWithoutChangeSetOrWhileReading) {
  watcher.setChangeSet(nullptr);
  CRhinoObject* a = addSurface();
  watcher.setChangeSet(&set);
  doc.SetInitializing(true);
  CRhinoObject* b = addSurface();
  doc.DeleteObject(a);
  doc.MaterialTable().ModifyMaterial(ON_Material(), doc.MaterialTable().AddMaterial(ON_Material()));
  doc.SetInitializing(false);
  EXPECT_FALSE(marked(a));
  EXPECT_FALSE(marked(b));
  EXPECT_TRUE(set.materials.empty());
}

// One attribute edit, with a separate expectation for each deliverable. kRhino7 picks the column
// at run time.
struct AttributeCase {
  const char* name;
  void (*change)(ON_3dmObjectAttributes&);
  bool marks8;  // Rhino 8 compares what matters to the render
  bool marks7;  // Rhino 7 resends the object on every attribute change
};

class AttributeChangeTest : public EventWatcherTest, public ::testing::WithParamInterface<AttributeCase> {};

// While untracked, the object is first moved to material-from-object with material index 0, so
// each case starts from a known state. For example, NewMaterialIndex then moves the index from 0
// to 3, and both deliverables must mark it.
TEST_P(AttributeChangeTest, MarksAsTheDeliverableCompares) {
  watcher.setChangeSet(nullptr);
  CRhinoObject* o = addSurface();
  ON_3dmObjectAttributes start = o->Attributes();
  start.SetMaterialSource(ON::object_material_source::material_from_object);
  start.m_material_index = 0;
  doc.ModifyObjectAttributes(o, start);
  watcher.setChangeSet(&set);
  ON_3dmObjectAttributes changed = o->Attributes();
  GetParam().change(changed);
  doc.ModifyObjectAttributes(o, changed);
  EXPECT_EQ(marked(o), kRhino7 ? GetParam().marks7 : GetParam().marks8);
}

// A mapping reference that names only the renderer that owns it, with no channels.
ON_MappingRef mappingRefFor(const ON_UUID& renderer) {
  ON_MappingRef ref;
  ref.m_plugin_id = renderer;
  return ref;
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, AttributeChangeTest,
    ::testing::Values(
        AttributeCase{"NewMaterialIndex", [](ON_3dmObjectAttributes& a) { a.m_material_index = 3; }, true, true},
        AttributeCase{
            "MaterialSourceToLayer",
            [](ON_3dmObjectAttributes& a) { a.SetMaterialSource(ON::object_material_source::material_from_layer); },
            true, true},
        // The layer decides the bucket and the visibility whatever the material source.
        AttributeCase{"LayerUnderMaterialFromObject", [](ON_3dmObjectAttributes& a) { a.m_layer_index = 2; }, true, true},
        AttributeCase{"Rename", [](ON_3dmObjectAttributes& a) { a.m_name = ON_wString(L"renamed"); }, false, true},
        AttributeCase{"Hide", [](ON_3dmObjectAttributes& a) { a.SetVisible(false); }, true, true},
        AttributeCase{"TopGroup", [](ON_3dmObjectAttributes& a) { a.AddToGroup(4); }, true, true},
        AttributeCase{"Space", [](ON_3dmObjectAttributes& a) { a.m_space = ON::active_space::page_space; }, true, true},
        AttributeCase{"DefaultRendererMapping",
                      [](ON_3dmObjectAttributes& a) {
                        // The default render app's id: Rhino 8 marks this change, but not the same
                        // change under a random renderer id from ON_CreateId. Rhino 7 marks both.
                        a.m_rendering_attributes.m_mappings.Append(mappingRefFor(RhinoApp().GetDefaultRenderApp()));
                      },
                      true, true},
        AttributeCase{
            "OtherRendererMapping",
            [](ON_3dmObjectAttributes& a) { a.m_rendering_attributes.m_mappings.Append(mappingRefFor(ON_CreateId())); },
            false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Mesh modifiers live in user data: a change of their content marks, a copy with the same content
// does not.
TEST_F(EventWatcherTest, MeshModifierChangesAreComparedByContent) {
  // The data is attached while untracked. Each later step builds fresh attributes, applies them
  // and clears the set, so each expectation sees only its own edit.
  watcher.setChangeSet(nullptr);
  CRhinoObject* o = addSurface();
  ON_3dmObjectAttributes start = o->Attributes();
  start.AttachUserData(new ON_ThickeningUserData());
  doc.ModifyObjectAttributes(o, start);
  watcher.setChangeSet(&set);

  ON_3dmObjectAttributes same = o->Attributes();
  same.PurgeUserData();
  same.AttachUserData(new ON_ThickeningUserData());  // another object, equal content
  doc.ModifyObjectAttributes(o, same);
  EXPECT_EQ(marked(o), kRhino7);  // Rhino 7 has no mesh modifiers to compare: every change resends
  set.clear();

  ON_3dmObjectAttributes thicker = o->Attributes();
  thicker.PurgeUserData();
  // A distance of 2.5 gives content that differs from the default-constructed data attached
  // before.
  auto* data = new ON_ThickeningUserData();
  data->m_distance = 2.5;
  thicker.AttachUserData(data);
  doc.ModifyObjectAttributes(o, thicker);
  EXPECT_TRUE(marked(o));

  set.clear();
  ON_3dmObjectAttributes removed = o->Attributes();
  // Purging every piece of user data removes the modifier, and the removal must mark as well.
  removed.PurgeUserData();
  doc.ModifyObjectAttributes(o, removed);
  EXPECT_TRUE(marked(o));

  set.clear();
  ON_3dmObjectAttributes piped = o->Attributes();
  // No purge here: the attributes have no user data left, so a modifier of another type is added
  // to nothing, and that must mark.
  piped.AttachUserData(new ON_CurvePipingUserData());
  doc.ModifyObjectAttributes(o, piped);
  EXPECT_TRUE(marked(o));
}

// The surface keeps the default material-from-layer source. Moving it from layer 0 to layer 1 must
// mark it.
TEST_F(EventWatcherTest, LayerUnderMaterialFromLayerMarks) {
  watcher.setChangeSet(nullptr);
  CRhinoObject* o = addSurface();  // material from layer by default
  watcher.setChangeSet(&set);
  ON_3dmObjectAttributes a = o->Attributes();
  a.m_layer_index = 1;
  doc.ModifyObjectAttributes(o, a);
  EXPECT_TRUE(marked(o));
}

// A command that edits a material of the table, as Rhino's material editor does.
class EditMaterialCommand : public CRhinoCommand {
 public:
  UUID CommandUUID() override { return ON_UuidFromString("5E0E8C61-6A3B-4F0B-9F4A-2C4E3B1D7A01"); }
  const wchar_t* EnglishCommandName() override { return L"WatcherTestEditMaterial"; }
  // Edits material `index` in place, copies what that marked into afterMaterialEdit and clears the
  // live set. It then renames `object`, so the caller can tell the two steps apart. It returns
  // failure when `doc` is unset. `set` is dereferenced without a check, so it must be set before
  // the command runs.
  result RunCommand(const CRhinoCommandContext&) override {
    if (doc == nullptr) return failure;
    doc->MaterialTable().ModifyMaterial(doc->MaterialTable()[index], index);
    // Keep what the material edit marked, and watch the attribute change on its own.
    afterMaterialEdit = *set;
    set->clear();
    if (object != nullptr) {
      ON_3dmObjectAttributes a = object->Attributes();
      a.m_name = ON_wString(L"touched");
      doc->ModifyObjectAttributes(object, a);
    }
    return success;
  }
  CRhinoDoc* doc = nullptr;
  CRhinoObject* object = nullptr;
  ChangeSet* set = nullptr;
  ChangeSet afterMaterialEdit;
  int index = 0;
};

// The material edit and the attribute change of its objects come as two events; inside the
// command the attribute change still counts, after it it does not.
TEST_F(EventWatcherTest, MaterialEditCountsForAttributeChangesOfTheSameCommand) {
  // This test works on a document opened through the host, with a watcher and set of its own; the
  // fixture's `doc` and `set` take no part.
  CRhinoDoc* active = rhinohost::openEmptyDocument();
  NimbRhEventWatcher local;  // watches the host's document through the same registry
  ChangeSet localSet;
  local.Register();
  local.Enable(true);
  local.setChangeSet(&localSet);
  ON_Material material;
  // The RDK instance id lets the expected material entry be derived with RhRdkMaterialInstanceId
  // below.
  material.SetRdkMaterialInstanceId(ON_CreateId());
  const int index = active->MaterialTable().AddMaterial(material);
  auto brep = std::make_unique<CRhinoBrepObject>();
  brep->SetCreatableMeshes(ON::mesh_type::render_mesh, {quadMesh()});
  brep->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_object);
  brep->AttributesForEditing().m_material_index = index;
  CRhinoObject* user = active->AddObject(std::move(brep));
  auto plain = std::make_unique<CRhinoBrepObject>();
  plain->AttributesForEditing().SetMaterialSource(ON::object_material_source::material_from_object);
  plain->AttributesForEditing().m_material_index = index;
  // The second brep has no creatable meshes, yet it is expected among the marks of the material
  // edit.
  CRhinoObject* bystander = active->AddObject(std::move(plain));  // not meshable, uses the material
  // Adding the objects may have marked them, so the set is emptied first and only the command's
  // marks are counted.
  localSet.clear();

  EditMaterialCommand command;
  command.doc = active;
  command.index = index;
  command.object = user;
  command.set = &localSet;
  // The command is found by its English name; the host must report success before anything is
  // checked.
  ASSERT_EQ(rhinohost::runCommand(L"WatcherTestEditMaterial"), CRhinoCommand::success);
  const ChangeSet& edit = command.afterMaterialEdit;
  EXPECT_TRUE(edit.objects.count(user->Id()));
  EXPECT_TRUE(edit.objects.count(bystander->Id()));  // every user of the material
  EXPECT_EQ(edit.materials, ChangeSet::IdSet{RhRdkMaterialInstanceId(*active, active->MaterialTable()[index])});
  EXPECT_TRUE(localSet.objects.count(user->Id()));  // the rename in the same command
  EXPECT_TRUE(local.commandMaterials().empty());    // emptied at the command's end

  localSet.clear();
  ON_3dmObjectAttributes a = user->Attributes();
  a.m_name = ON_wString(L"again");
  active->ModifyObjectAttributes(user, a);
  // A rename after the command: Rhino 8 ignores it, Rhino 7 resends on every attribute change.
  EXPECT_EQ(localSet.objects.empty(), !kRhino7);
  // The local set is detached from the watcher before the document closes.
  local.setChangeSet(nullptr);
  rhinohost::closeDocument(active);
}

// Builds its scene while untracked, on a new layer whose render material index is -1. It holds a
// surface that takes the layer's material, one that takes its own, a curve, a definition drawn on
// the layer and placed once, and a definition on the same layer that is never placed. Tracking
// starts again at the end.
class LayerEventTest : public EventWatcherTest {
 protected:
  void SetUp() override {
    EventWatcherTest::SetUp();
    watcher.setChangeSet(nullptr);
    CRhinoLayer layer;
    layer.SetRenderMaterialIndex(-1);
    layerIndex = doc.LayerTable().AddLayer(layer);
    fromLayer = addSurface(layerIndex);
    fromObject = addSurface(layerIndex);
    ON_3dmObjectAttributes a = fromObject->Attributes();
    a.SetMaterialSource(ON::object_material_source::material_from_object);
    doc.ModifyObjectAttributes(fromObject, a);
    curve = addCurve();
    ON_3dmObjectAttributes c = curve->Attributes();
    c.m_layer_index = layerIndex;
    doc.ModifyObjectAttributes(curve, c);
    // A definition with geometry on the layer, placed once in the model.
    auto def = std::make_unique<CRhinoInstanceDefinition>(&doc);
    auto member = std::make_unique<CRhinoBrepObject>();
    member->SetInstanceDefinitionGeometry(true);
    member->AttributesForEditing().m_layer_index = layerIndex;
    def->AddObjectId(doc.AddObject(std::move(member))->Id());
    // AddInstanceDefinition returns an index; the pointer kept is the table entry at that index.
    definition = doc.InstanceDefinitionTable()[doc.InstanceDefinitionTable().AddInstanceDefinition(std::move(def))];
    auto ref = std::make_unique<CRhinoInstanceObject>();
    ref->SetInstanceDefinitionId(definition->Id());
    doc.AddObject(std::move(ref));
    // An unused definition on the same layer.
    auto unusedDef = std::make_unique<CRhinoInstanceDefinition>(&doc);
    auto unusedMember = std::make_unique<CRhinoBrepObject>();
    unusedMember->SetInstanceDefinitionGeometry(true);
    unusedMember->AttributesForEditing().m_layer_index = layerIndex;
    unusedDef->AddObjectId(doc.AddObject(std::move(unusedMember))->Id());
    unused = doc.InstanceDefinitionTable()[doc.InstanceDefinitionTable().AddInstanceDefinition(std::move(unusedDef))];
    watcher.setChangeSet(&set);
  }
  // Copies the layer, applies the change and writes it back. The ASSERT inside this void helper
  // leaves only the helper, so a failed ModifyLayer still lets the test go on.
  void modify(void (*change)(ON_Layer&)) {
    ON_Layer layer = doc.LayerTable()[layerIndex];
    change(layer);
    ASSERT_TRUE(doc.LayerTable().ModifyLayer(layer, layerIndex));
  }
  int layerIndex = -1;
  CRhinoObject* fromLayer = nullptr;
  CRhinoObject* fromObject = nullptr;
  CRhinoObject* curve = nullptr;
  const CRhinoInstanceDefinition* definition = nullptr;
  const CRhinoInstanceDefinition* unused = nullptr;
};

// With both visibility switches off, both surfaces are marked whatever their material source, and
// the curve is not. The placed definition gets exactly kModified, and the unused one gets no
// entry.
TEST_F(LayerEventTest, SwitchingOffMarksRenderableObjectsAndUsedDefinitions) {
  modify([](ON_Layer& l) {
    l.SetVisible(false);
    l.SetModelVisible(false);
  });
  EXPECT_TRUE(marked(fromLayer));
  EXPECT_TRUE(marked(fromObject));
  EXPECT_FALSE(marked(curve));
  ASSERT_EQ(set.components.count(definition->Id()), 1u);
  EXPECT_EQ(set.components.at(definition->Id()).flags, ChangeSet::kModified);
  EXPECT_EQ(set.components.count(unused->Id()), 0u);
}

// The layer's own switch while its model visibility stays: the objects of a layer that is off
// leave the render in both deliverables.
TEST_F(LayerEventTest, OwnSwitchAloneMarksItsObjects) {
  modify([](ON_Layer& l) { l.SetVisible(false); });
  EXPECT_TRUE(marked(fromLayer));
  EXPECT_TRUE(marked(fromObject));
  EXPECT_FALSE(marked(curve));
  EXPECT_EQ(set.components.count(definition->Id()), 1u);
}

// Model visibility alone (a layer hidden only in the model): Rhino 8 leaves such a layer's objects
// out and so marks them; Rhino 7 has no model visibility to ask and shows them all along.
TEST_F(LayerEventTest, ModelVisibilityAloneMarksOnlyInRhino8) {
  modify([](ON_Layer& l) { l.SetModelVisible(false); });
  EXPECT_EQ(marked(fromLayer), !kRhino7);
  EXPECT_EQ(marked(fromObject), !kRhino7);
  EXPECT_FALSE(marked(curve));
  EXPECT_EQ(set.components.count(definition->Id()), kRhino7 ? 0u : 1u);
}

// A parent switched off hides what its sublayers hold, at any depth: their objects and the
// definitions drawn on them are marked, though only the parent's own settings changed.
TEST_F(LayerEventTest, SwitchingAParentMarksWhatItsSublayersHold) {
  // While untracked, builds the chain parent, then middle, then the fixture layer, which becomes
  // two levels deep. It adds a surface on the parent and one on an unrelated new layer.
  watcher.setChangeSet(nullptr);
  CRhinoLayer parent;
  const int parentIndex = doc.LayerTable().AddLayer(parent);
  CRhinoLayer middle;
  middle.SetParentLayerId(doc.LayerTable()[parentIndex].Id());
  const int middleIndex = doc.LayerTable().AddLayer(middle);
  ON_Layer moved = doc.LayerTable()[layerIndex];
  moved.SetParentLayerId(doc.LayerTable()[middleIndex].Id());
  ASSERT_TRUE(doc.LayerTable().ModifyLayer(moved, layerIndex));
  CRhinoObject* onParent = addSurface(parentIndex);
  CRhinoObject* elsewhere = addSurface(doc.LayerTable().AddLayer(CRhinoLayer()));
  watcher.setChangeSet(&set);

  ON_Layer off = doc.LayerTable()[parentIndex];
  off.SetVisible(false);
  ASSERT_TRUE(doc.LayerTable().ModifyLayer(off, parentIndex));
  EXPECT_TRUE(marked(onParent));
  EXPECT_TRUE(marked(fromLayer));
  EXPECT_TRUE(marked(fromObject));
  EXPECT_FALSE(marked(elsewhere));
  EXPECT_EQ(set.components.count(definition->Id()), 1u);
  EXPECT_EQ(set.components.count(unused->Id()), 0u);
}

// Only the surface that takes its material from the layer is marked. The placed definition on the
// layer is still marked.
TEST_F(LayerEventTest, NewMaterialMarksObjectsThatTakeTheLayersMaterial) {
  modify([](ON_Layer& l) { l.SetRenderMaterialIndex(2); });
  EXPECT_TRUE(marked(fromLayer));
  EXPECT_FALSE(marked(fromObject));
  EXPECT_EQ(set.components.count(definition->Id()), 1u);
}

// Flags for one definition accumulate until set.clear(). Adding gives kAdded and the modify adds
// more bits. After a clear, deleting gives kDeleted, and undeleting ORs kAdded into it.
TEST_F(EventWatcherTest, DefinitionEventsAccumulateFlags) {
  auto def = std::make_unique<CRhinoInstanceDefinition>(&doc);
  const int index = doc.InstanceDefinitionTable().AddInstanceDefinition(std::move(def));
  const ON_UUID id = doc.InstanceDefinitionTable()[index]->Id();
  EXPECT_EQ(set.components.at(id).flags, ChangeSet::kAdded);
  doc.InstanceDefinitionTable().ModifyInstanceDefinition(index);
  EXPECT_EQ(set.components.at(id).flags, 0x21u);
  set.clear();
  doc.InstanceDefinitionTable().DeleteInstanceDefinition(index);
  EXPECT_EQ(set.components.at(id).flags, ChangeSet::kDeleted);
  doc.InstanceDefinitionTable().UndeleteInstanceDefinition(index);
  EXPECT_EQ(set.components.at(id).flags, ChangeSet::kDeleted | ChangeSet::kAdded);
  // A deleted-definition event without the old definition changes nothing.
  set.clear();
  // The watchers get a deleted-definition event with a null old definition, straight from
  // raiseEvent.
  rhinohost::raiseEvent([&](CRhinoEventWatcher& w) {
    w.InstanceDefinitionTableEvent(CRhinoEventWatcher::idef_deleted, doc.InstanceDefinitionTable(), index, nullptr);
  });
  EXPECT_FALSE(set.hasChangedObjects());
}

// The hidden curve that uses the mapping must be marked, though curves are not marked when added.
// The deleted user is not marked, and neither is the surface that has no such mapping. The setup
// runs untracked.
TEST_F(EventWatcherTest, MappingEditMarksHiddenUsersButNotDeletedOnes) {
  watcher.setChangeSet(nullptr);
  const int mapping = doc.TextureMappingTable().AddTextureMapping(ON_TextureMapping());
  ON_MappingChannel channel;
  channel.m_mapping_id = doc.TextureMappingTable()[mapping].Id();
  // A random renderer id shows that the mapping match ignores which renderer owns the reference.
  ON_MappingRef ref = mappingRefFor(ON_CreateId());  // any renderer's mapping counts
  ref.m_mapping_channels.Append(channel);
  auto useMapping = [&](CRhinoObject* o, bool hidden) {
    ON_3dmObjectAttributes a = o->Attributes();
    a.m_rendering_attributes.m_mappings.Append(ref);
    a.SetVisible(!hidden);
    doc.ModifyObjectAttributes(o, a);
  };
  CRhinoObject* hidden = addCurve();
  useMapping(hidden, true);
  CRhinoObject* deleted = addCurve();
  useMapping(deleted, false);
  doc.DeleteObject(deleted);
  CRhinoObject* other = addSurface();
  watcher.setChangeSet(&set);
  doc.TextureMappingTable().ModifyTextureMapping(ON_TextureMapping(), mapping);
  EXPECT_TRUE(marked(hidden));
  EXPECT_FALSE(marked(deleted));
  EXPECT_FALSE(marked(other));
}

// Records the order of its calls; isTrackingSession answers with `tracking`.
class FakeCloseTarget : public DocumentCloseTarget {
 public:
  bool isTrackingSession() const override { return tracking; }
  void reportStatistics() override { calls.push_back("statistics"); }
  void stop() override { calls.push_back("stop"); }
  bool tracking = true;
  std::vector<std::string> calls;
};

// Each closeDocument here closes a freshly opened host document. The second watcher is attached to
// the same set. With a change set and a tracking session, statistics are reported before the stop.
TEST_F(EventWatcherTest, ClosingWhileTrackingReportsStatisticsThenStops) {
  FakeCloseTarget target;
  NimbRhEventWatcher closing;
  closing.Register();
  closing.Enable(true);
  closing.setCloseTarget(&target);
  closing.setChangeSet(&set);
  rhinohost::closeDocument(rhinohost::openEmptyDocument());
  EXPECT_EQ(target.calls, (std::vector<std::string>{"statistics", "stop"}));

  // Not tracking (no change set, or the session says so): Stop alone, which is safe without one.
  target.calls.clear();
  // Two more closes: the first without a change set, the second with the session reporting that it
  // is not tracking. Each must give a stop alone.
  closing.setChangeSet(nullptr);
  rhinohost::closeDocument(rhinohost::openEmptyDocument());
  target.tracking = false;
  closing.setChangeSet(&set);
  rhinohost::closeDocument(rhinohost::openEmptyDocument());
  EXPECT_EQ(target.calls, (std::vector<std::string>{"stop", "stop"}));
}

TEST(EventWatcherLifetime, DestroyedWatcherIsUnregisteredAndHearsNothing) {
  // Counts watchers already registered, so the check holds whatever else is registered.
  const int before = rhinohost::eventWatcherCount();
  CRhinoDoc doc;
  ChangeSet set;
  {
    NimbRhEventWatcher watcher;
    watcher.Register();
    watcher.Enable(true);
    watcher.setChangeSet(&set);
    EXPECT_EQ(rhinohost::eventWatcherCount(), before + 1);
  }
  EXPECT_EQ(rhinohost::eventWatcherCount(), before);
  doc.AddObject(std::make_unique<CRhinoBrepObject>());  // no watcher left to call
  EXPECT_TRUE(set.objects.empty());
}

// The watcher is registered but never enabled, so adding a renderable brep must leave the set
// empty.
TEST(EventWatcherLifetime, DisabledWatcherHearsNothing) {
  CRhinoDoc doc;
  ChangeSet set;
  NimbRhEventWatcher watcher;
  watcher.Register();
  watcher.setChangeSet(&set);
  auto brep = std::make_unique<CRhinoBrepObject>();
  brep->SetCreatableMeshes(ON::mesh_type::render_mesh, {quadMesh()});
  doc.AddObject(std::move(brep));
  EXPECT_TRUE(set.objects.empty());
}

// Log lines: the guarded handlers say nothing while not tracking; the table events name their type.
TEST_F(EventWatcherTest, GuardedHandlersLogOnlyWhileTracking) {
  std::string text;
  CRhinoObject* quiet = nullptr;
  CRhinoObject* loud = nullptr;
  {
    // The "%v" pattern keeps only the message text of info lines and above. The text is copied out
    // before the capture goes out of scope.
    nimbtest::LogCapture log{"%v", spdlog::level::info};
    watcher.setChangeSet(nullptr);
    quiet = addSurface();
    watcher.setChangeSet(&set);
    loud = addSurface();
    const int material = doc.MaterialTable().AddMaterial(ON_Material());
    doc.MaterialTable().ModifyMaterial(ON_Material(), material);
    doc.GroupTable().AddGroup(CRhinoGroup());
    doc.LayerTable().AddLayer(CRhinoLayer());
    text = log.text();
  }
  // The untracked surface's id must not appear anywhere, while the tracked one appears after
  // "Id:".
  EXPECT_EQ(text.find(fmt::format("{}", quiet->Id())), std::string::npos);
  EXPECT_NE(text.find(fmt::format("Id:{}", loud->Id())), std::string::npos);
  // The material is the first in the fixture's table, so its event names index 0.
  EXPECT_NE(text.find("EventType:material_modified, MtlIndex:0"), std::string::npos) << text;
  // The expected strings match the logged text exactly; the group line has a space after the colon
  // that the material and layer lines lack.
  EXPECT_NE(text.find("EventType: group_added"), std::string::npos) << text;
  EXPECT_NE(text.find("EventType:layer_added"), std::string::npos) << text;
}

TEST(TextureMappingNames, TableAndOutOfRange) {
  using Nimb::Stats::TextureMapping;
  // Named values map to their own names, and values outside the enumeration give an empty name.
  EXPECT_EQ(textureMappingName(TextureMapping::Repeat), "Repeat");
  EXPECT_EQ(textureMappingName(TextureMapping::srfp_mapping), "srfp_mapping");
  EXPECT_EQ(textureMappingName(TextureMapping::ocs_mapping), "ocs_mapping");
  EXPECT_EQ(textureMappingName(static_cast<TextureMapping>(16)), "");
  EXPECT_EQ(textureMappingName(static_cast<TextureMapping>(-1)), "");
}

}  // namespace
