// The flush: both graphs side by side, the duplication after them, one send at the end; the
// full push's order around it; and the definitions a change inside a block reaches.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "documentTriangles.h"
#include "liveSyncFlush.h"
#include "liveSyncSession.h"
#include "nimbUtils.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "syncFixture.h"
#include "win32Host.h"

namespace {

ON_Xform moved(double x) { return ON_Xform::TranslationTransformation(x, 0, 0); }
ON_Xform turned(double degrees, double x) {
  return moved(x) * ON_Xform::RotationTransformation(degrees * M_PI / 180.0, ON_3dVector(0, 0, 1), ON_3dPoint());
}

class FlushTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    policy = std::make_unique<DynamicBatchPolicy>(session, doc.get(), builder.get(), &progress);
    blocks = std::make_unique<BlockInstanceManager>(builder.get(), &progress, doc.get(), session);
  }

  // What the full push registers: plain objects into buckets, top-level references as blocks.
  std::size_t registerDocument() { return registerDocumentObjects(*doc, *policy, *blocks); }

  void flush(std::size_t workers = std::thread::hardware_concurrency()) {
    tf::Executor executor(workers);
    runFlush(executor, *policy, *blocks, progress, session);
  }

  std::unique_ptr<DynamicBatchPolicy> policy;
  std::unique_ptr<BlockInstanceManager> blocks;
};

// A small house: walls on one layer (two buckets' worth), a grouped porch, a window block used
// four times by translation, a door block nesting a window, doors turned at random angles.
class SmallHouseTest : public FlushTest {
 protected:
  void buildHouse() {
    walls = addLayer();
    for (int i = 0; i < 130; ++i) addMesh(walls);
    porch = addGroup();
    for (int i = 0; i < 3; ++i) addMesh(addLayer(), porch);
    window = addDefinition({addMesh(walls, -1, addMaterial(L"Glass")), addMesh(walls, -1, addMaterial(L"Frame"))});
    for (int i = 0; i < 4; ++i) windows.push_back(addReference(window, moved(i * 3)));
    CRhinoObject* leaf = addMesh(walls, -1, addMaterial(L"Oak"));
    CRhinoInstanceObject* pane = addReference(window, moved(0.5), true);
    door = addDefinition({leaf, pane});
    doors.push_back(addReference(door, turned(15, 1)));
    doors.push_back(addReference(door, turned(75, 2)));
  }

  // The full push's filing, made the long way: every object of the document in its order, tested
  // and filed one call at a time through the policy's and the manager's plain entry points (the
  // bucket named, then the object added to it; the reference given whole), into a policy and a
  // manager of their own. Answers how many objects show.
  std::size_t fileOneByOne() {
    literal = std::make_unique<DynamicBatchPolicy>(session, doc.get(), builder.get(), &progress);
    literalBlocks = std::make_unique<BlockInstanceManager>(builder.get(), &progress, doc.get(), session);
    std::size_t shown = 0;
    for (int i = 0; i < doc->ObjectCount(); ++i) {
      const CRhinoObject* object = doc->ObjectAt(i);
      if (object->IsDeleted() || object->IsInstanceDefinitionGeometry() || !isVisibleForSync(*object)) continue;
      ++shown;
      if (!hasRenderContent(*object, *doc)) continue;
      if (const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(object)) {
        literalBlocks->addInstance(*reference);
      } else {
        literal->add_object(object->Id(), literal->bucket_name(*object));
      }
    }
    return shown;
  }

  int walls = -1;
  int porch = -1;
  std::unique_ptr<DynamicBatchPolicy> literal;
  std::unique_ptr<BlockInstanceManager> literalBlocks;
  std::vector<CRhinoInstanceObject*> windows, doors;
  const CRhinoInstanceDefinition* window = nullptr;
  const CRhinoInstanceDefinition* door = nullptr;
};

// The house flushed by a given number of workers.
class HouseFlushTest : public SmallHouseTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(HouseFlushTest, EveryBucketAndBlockIsSentOnceAndTheSendComesLast) {
  buildHouse();
  registerDocument();
  const auto ui = std::this_thread::get_id();
  flush(GetParam());

  EXPECT_TRUE(nimbrecorder::faults().empty());
  const auto calls = nimbrecorder::calls(session);
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().name, "NimbSendRaw");
  EXPECT_EQ(callsNamed("NimbSendRaw").size(), 1u);

  std::map<std::string, int> begun;
  std::size_t lastEnd = 0, firstFinalize = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& c = calls[i];
    if (c.name == "MaxBeginNode") {
      ++begun[c.texts[0]];
      EXPECT_NE(c.thread, ui) << "a task ran on the user-interface thread";
    }
    if (c.name == "MaxEndNode") lastEnd = i;
    if (c.name == "MaxDuplicateNode" || c.name == "MaxDeleteNode") {
      EXPECT_EQ(c.thread, ui);
      firstFinalize = std::min(firstFinalize, i);
    }
  }
  EXPECT_LT(lastEnd, firstFinalize) << "a duplicate was made before every node had been sent";

  const std::string wallsName = formatUuid(layerId(walls));
  std::map<std::string, int> expected = {{wallsName, 1},
                                         {wallsName + "-1", 1},
                                         {formatUuid(doc->GroupTable()[porch]->Id()), 1},
                                         {formatUuid(window->Id()), 1}};
  for (const CRhinoInstanceObject* d : doors) expected[formatUuid(d->Id())] = 1;
  EXPECT_EQ(begun, expected);
  // The windows are duplicates of the window prototype, each deleted first.
  std::set<std::string> duplicated;
  for (const auto& d : callsNamed("MaxDuplicateNode")) {
    EXPECT_EQ(d.texts[0], formatUuid(window->Id()));
    duplicated.insert(d.texts[1]);
  }
  std::set<std::string> windowNames;
  for (const CRhinoInstanceObject* w : windows) windowNames.insert(formatUuid(w->Id()));
  EXPECT_EQ(duplicated, windowNames);
  EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), 4u);
  EXPECT_EQ(callsNamed("MaxDeleteNode").size(), 4u);
}

TEST_P(HouseFlushTest, AnUnchangedModelFlushesToASendAlone) {
  buildHouse();
  registerDocument();
  flush(GetParam());
  const std::size_t before = nimbrecorder::calls(session).size();
  flush(GetParam());
  auto calls = nimbrecorder::calls(session);
  ASSERT_EQ(calls.size(), before + 1);
  EXPECT_EQ(calls.back().name, "NimbSendRaw");
}

INSTANTIATE_TEST_SUITE_P(Workers, HouseFlushTest,
                         ::testing::Values(std::size_t{1}, std::size_t{2},
                                           std::max<std::size_t>(4, std::thread::hardware_concurrency())));

TEST_F(SmallHouseTest, TheFullPushFilesWhatShowsInDocumentOrder) {
  buildHouse();
  // Several hundred objects over four layers (one of them off) and a group, some objects
  // hidden and some without anything to send, and more references of a block, some hidden.
  const int off = addLayer();
  const std::vector<int> layers{walls, addLayer(), addLayer(), off};
  const int group = addGroup();
  for (int i = 0; i < 700; ++i) {
    CRhinoObject* object = addMesh(layers[static_cast<std::size_t>(i) % layers.size()], i % 7 == 0 ? group : -1);
    if (i % 11 == 0) object->SetCachedMeshes(ON::mesh_type::render_mesh, {});
    if (i % 13 == 0) object->AttributesForEditing().SetVisible(false);
  }
  for (int i = 0; i < 20; ++i) {
    CRhinoInstanceObject* reference = addReference(window, moved(i + 20.0));
    if (i % 3 == 0) reference->AttributesForEditing().SetVisible(false);
  }
  ON_Layer switchedOff = doc->LayerTable()[off];
  switchedOff.SetVisible(false);
  ASSERT_TRUE(doc->LayerTable().ModifyLayer(switchedOff, off));

  const std::size_t shown = registerDocument();
  EXPECT_EQ(shown, fileOneByOne());
  EXPECT_LT(shown, static_cast<std::size_t>(doc->ObjectCount()));

  std::size_t filed = 0;
  for (int i = 0; i < doc->ObjectCount(); ++i) {
    const CRhinoObject* object = doc->ObjectAt(i);
    const auto inOrder = policy->bucketOf(object->Id());
    const auto oneByOne = literal->bucketOf(object->Id());
    ASSERT_EQ(inOrder == nullptr, oneByOne == nullptr) << i;
    if (inOrder == nullptr) continue;
    ++filed;
    EXPECT_EQ(oneByOne->name, inOrder->name) << i;
    EXPECT_EQ(oneByOne->objects.inOrder(), inOrder->objects.inOrder()) << i;
    const ON_UUID key = bucketKey(*doc, *object);
    EXPECT_EQ(literal->bucketNames(key), policy->bucketNames(key));
  }
  // The meshless, hidden and switched-off ones are in no bucket: of the 700, 175 on the layer
  // that is off; of the other 525, the meshless (48) or hidden (41) ones, 4 of which are both.
  EXPECT_EQ(filed, 130u + 3u + 525u - 48u - 41u + 4u);
  for (const CRhinoInstanceDefinition* definition : {window, door}) {
    auto inOrder = blocks->findDefinitionBucket(definition->Id());
    auto oneByOne = literalBlocks->findDefinitionBucket(definition->Id());
    ASSERT_TRUE(inOrder != nullptr && oneByOne != nullptr);
    std::vector<ON_UUID> expected, got;
    for (const auto& [id, node] : inOrder->references) expected.push_back(id);
    for (const auto& [id, node] : oneByOne->references) got.push_back(id);
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(blocks->findDefinitionBucket(window->Id())->references.size(), 4u + 20u - 7u);
}

// The full push on the user-interface thread: it counts what it will walk, starts its meter on
// that count, walks and files, and flushes, with no message pumped between the walk and the flush
// (a pump runs timers and posted messages, which may edit or delete what the walk has just filed).
// The meter's listener sees the push's meter start; a task posted before the push posts itself
// again each time it runs, so it runs in every pump of the push. The flush draws the meter's
// position before each pump it makes (while it waits for its tasks, and when the meter ends), so a
// pump that finds objects filed while no position has been drawn since the start fell between the
// walk and the flush. The Rhino 7 meter pumps nothing; the order of its start and the walk still
// shows.
TEST_F(FlushTest, TheFullPushStartsItsMeterBeforeTheWalkAndPumpsNothingBeforeTheFlush) {
  const int layer = addLayer();
  std::vector<ON_UUID> plain;
  for (int i = 0; i < 5; ++i) plain.push_back(addMesh(layer)->Id());
  addMesh(layer)->AttributesForEditing().SetVisible(false);
  addMesh(layer)->SetCachedMeshes(ON::mesh_type::render_mesh, {});  // shown, but nothing to file
  const CRhinoInstanceDefinition* block = addDefinition({addMesh(layer)});
  const ON_UUID reference = addReference(block, moved(3))->Id();
  const std::uint64_t shown = 5 + 1 + 1;

  LiveSyncSession engine(nullptr, session, doc.get(), nullptr, 2);
  auto filed = [&] {
    std::size_t count = 0;
    for (const ON_UUID& id : plain) count += engine.batch().bucketOf(id) != nullptr ? 1 : 0;
    const auto definition = engine.blocks().findDefinitionBucket(block->Id());
    if (definition != nullptr) count += definition->references.count(reference);
    return count;
  };

  bool meterShown = false, positionDrawn = false;
  std::optional<std::size_t> filedAtStart;
  int meterRange = -1;
  rhinohost::setMeterListener([&](const rhinohost::MeterCall& call) {
    if (call.op == rhinohost::MeterCall::Op::Start && call.label == L"Exporting mesh.") {
      meterShown = true;
      filedAtStart = filed();
      meterRange = call.upper - call.lower;
    } else if (call.op == rhinohost::MeterCall::Op::Pos && meterShown) {
      positionDrawn = true;
    } else if (call.op == rhinohost::MeterCall::Op::End) {
      meterShown = false;
    }
  });
  ScopeExitAction forgetListener([] { rhinohost::setMeterListener(nullptr); });

  bool pushRuns = true;
  std::vector<std::size_t> filedInPumpsBeforeTheFlush;
  std::function<void()> watch = [&] {
    if (!pushRuns) return;
    if (filed() > 0 && !positionDrawn) filedInPumpsBeforeTheFlush.push_back(filed());
    win32host::post(watch);
  };
  win32host::post(watch);
  engine.exportAll();
  pushRuns = false;
  win32host::pumpMessages();

  ASSERT_TRUE(filedAtStart.has_value()) << "the full push started no meter";
  EXPECT_EQ(*filedAtStart, 0u) << "the walk filed objects before the meter started";
  EXPECT_EQ(meterRange, static_cast<int>(shown));
  EXPECT_EQ(filedInPumpsBeforeTheFlush, std::vector<std::size_t>{}) << "a pump fell between the walk and the flush";
  EXPECT_EQ(filed(), plain.size() + 1);
  EXPECT_EQ(nimbrecorder::calls(session).back().name, "NimbSendRaw");
}

TEST_F(FlushTest, AFailingTaskNeitherStopsTheFlushNorLosesItsWork) {
  LogCapture log;
  const int layer = addLayer();
  CRhinoObject* rigged = addMesh(layer);
  rigFirstMeshToFail(rigged);
  for (int i = 0; i < 3; ++i) addMesh(addLayer());
  const CRhinoInstanceDefinition* def = addDefinition({addMesh(defaultLayer, -1, addMaterial(L"Brick"))});
  addReference(def, moved(1));
  addReference(def, moved(2));
  registerDocument();
  flush(2);

  EXPECT_TRUE(nimbrecorder::faults().empty());
  EXPECT_EQ(nimbrecorder::nodes(session).size(), 5u);
  EXPECT_EQ(callsNamed("MaxDuplicateNode").size(), 2u);
  EXPECT_EQ(nimbrecorder::calls(session).back().name, "NimbSendRaw");
  // The failing task said which bucket it could not send, and why.
  const std::string failingBucket = formatUuid(layerId(layer));
  std::vector<std::string> errors;
  for (const auto& line : log.lines()) {
    if (line.rfind("error ", 0) == 0) errors.push_back(line);
  }
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(log.lines());
  EXPECT_NE(errors[0].find(failingBucket), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("rigged mesh failure"), std::string::npos) << errors[0];

  session = nimbtest::openRecordedSession();
  policy = std::make_unique<DynamicBatchPolicy>(session, doc.get(), builder.get(), &progress);
  policy->add_object(rigged->Id(), policy->bucket_name(*rigged));
  flush(2);
  auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, formatUuid(layerId(layer)));
}

TEST_F(FlushTest, AnEmptyFlushStillSendsAndLogsItsSteps) {
  LogCapture log;
  flush(1);
  auto calls = nimbrecorder::calls(session);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "NimbSendRaw");
  std::vector<std::string> steps;
  for (const auto& line : log.lines()) {
    const std::string prefix = "info NIMB_PERF_TRACE ";
    if (line.rfind(prefix, 0) == 0)
      steps.push_back(line.substr(prefix.size(), line.find(' ', prefix.size()) - prefix.size()));
  }
  EXPECT_EQ(steps, (std::vector<std::string>{"FLUSH_EXECUTOR_RUN", "FLUSH_SEND", "FLUSH_BUCKETS", "FLUSH"}));
}

TEST_F(FlushTest, AChangeInsideANestedBlockReachesEveryReferencedContainer) {
  CRhinoObject* brick = addMesh(defaultLayer);
  const CRhinoInstanceDefinition* inner = addDefinition({brick});
  const CRhinoInstanceDefinition* middle = addDefinition({addReference(inner, moved(1), true)});
  const CRhinoInstanceDefinition* outer = addDefinition({addReference(middle, moved(2), true)});
  const CRhinoInstanceDefinition* unused = addDefinition({addReference(inner, moved(3), true)});
  addReference(outer, moved(4));
  const CRhinoInstanceDefinition* other = addDefinition({addMesh(defaultLayer)});
  addReference(other, moved(5));

  const DefinitionIdSet changed = collectChangedDefinitions(*doc, {brick});
  // `unused` contains the changed block but is placed nowhere.
  EXPECT_EQ(changed, (DefinitionIdSet{inner->Id(), middle->Id(), outer->Id()}));
  EXPECT_EQ(changed.count(unused->Id()), 0u);
  EXPECT_TRUE(collectChangedDefinitions(*doc, {}).empty());
}

// Containers shared at every level (each level's definition used by two definitions that the
// next level uses): walking every path would visit the deepest definition 2^40 times.
TEST_F(FlushTest, DeeplySharedContainersAreEachVisitedOnce) {
  CRhinoObject* brick = addMesh(defaultLayer);
  const CRhinoInstanceDefinition* level = addDefinition({brick});
  std::set<ON_UUID, NimbUuidLess> referenced{level->Id()};
  addReference(level, moved(0));
  for (int depth = 0; depth < 40; ++depth) {
    const CRhinoInstanceDefinition* left = addDefinition({addReference(level, moved(1), true)});
    const CRhinoInstanceDefinition* right = addDefinition({addReference(level, moved(2), true)});
    level = addDefinition({addReference(left, moved(3), true), addReference(right, moved(4), true)});
    referenced.insert({left->Id(), right->Id(), level->Id()});
  }
  addReference(level, moved(5));

  const DefinitionIdSet changed = collectChangedDefinitions(*doc, {brick});
  EXPECT_EQ(changed, DefinitionIdSet(referenced.begin(), referenced.end()));
}

// The example house through both graphs: the recorded call log holds every bucket, prototype
// and standalone block node exactly once, one duplicate per grouped reference, the send last.
TEST(HouseDocumentFlush, EveryBucketAndBlockOfTheExampleHouseIsSentOnce) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  ASSERT_TRUE(rhinodocfile::load((std::filesystem::path(NIMB_EXAMPLES_DIR) / "house.json").string(), *doc, error))
      << error;
  nimbtest::RecorderSession session;
  {
    RhinoRenderBuilder builder(doc, session);
    CountingProgress progress;
    DynamicBatchPolicy policy(session, doc, &builder, &progress);
    BlockInstanceManager blocks(&builder, &progress, doc, session);
    // The full push's registration: renderable objects, references to the block manager.
    std::set<std::string> bucketNames;
    std::set<std::string> referenceNames;
    CRhinoObjectIterator it(*doc, CRhinoObjectIterator::normal_or_locked_objects,
                            CRhinoObjectIterator::active_and_reference_objects);
    for (CRhinoObject* o = it.First(); o != nullptr; o = it.Next()) {
      if (!nimbtest::hasCustomMeshes(o) && !o->IsMeshable(ON::mesh_type::any_mesh)) {
        continue;
      }
      if (o->ObjectType() == ON::instance_reference) {
        if (const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(o)) {
          blocks.addInstance(*reference);
          referenceNames.insert(formatUuid(reference->Id()));
        }
        continue;
      }
      const std::string name = policy.bucket_name(*o);
      policy.get_or_create_bucket(name);
      policy.add_object(o->Id(), name);
      bucketNames.insert(name);
    }
    ASSERT_FALSE(bucketNames.empty());
    ASSERT_FALSE(referenceNames.empty());

    tf::Executor executor(std::max(2u, std::thread::hardware_concurrency()));
    runFlush(executor, policy, blocks, progress, session);

    EXPECT_TRUE(nimbrecorder::faults().empty());
    const auto calls = nimbrecorder::calls(session);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().name, "NimbSendRaw");
    std::map<std::string, int> begun, duplicated;
    int sends = 0;
    for (const auto& c : calls) {
      if (c.name == "MaxBeginNode") ++begun[c.texts[0]];
      if (c.name == "MaxDuplicateNode") ++duplicated[c.texts[1]];
      if (c.name == "NimbSendRaw") ++sends;
    }
    EXPECT_EQ(sends, 1);
    for (const auto& [name, count] : begun) EXPECT_EQ(count, 1) << name;
    for (const auto& [name, count] : duplicated) EXPECT_EQ(count, 1) << name;
    for (const auto& name : bucketNames) EXPECT_EQ(begun.count(name), 1u) << name;
    // Every reference is a duplicate or a node of its own, never both, never missing.
    for (const auto& name : referenceNames) {
      EXPECT_EQ(duplicated.count(name) + begun.count(name), 1u) << name;
    }
    // The rest of the nodes are prototypes, and each of them is duplicated from.
    std::set<std::string> prototypes;
    for (const auto& [name, count] : begun) {
      if (bucketNames.count(name) == 0 && referenceNames.count(name) == 0) prototypes.insert(name);
    }
    EXPECT_FALSE(prototypes.empty());
    std::set<std::string> sources;
    for (const auto& c : calls) {
      if (c.name == "MaxDuplicateNode") sources.insert(c.texts[0]);
    }
    EXPECT_EQ(sources, prototypes);
    for (const auto& node : nimbrecorder::nodes(session)) {
      EXPECT_EQ(node.flag, prototypes.count(node.name) == 0) << node.name;
    }
  }
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

}  // namespace
