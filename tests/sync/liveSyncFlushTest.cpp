// The flush: both graphs side by side, the duplication after them, one send at the end; and the
// definitions a change inside a block reaches.
#include <map>
#include <set>

#include "liveSyncFlush.h"
#include "syncFixture.h"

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
  void registerDocument() {
    for (int i = 0; i < doc->ObjectCount(); ++i) {
      const CRhinoObject* object = doc->ObjectAt(i);
      if (object->IsInstanceDefinitionGeometry()) continue;
      if (const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(object)) {
        blocks->addInstance(*reference);
      } else {
        const std::string name = policy->bucket_name(*object);
        policy->get_or_create_bucket(name);
        policy->add_object(object->Id(), name);
      }
    }
  }

  void flush(std::size_t workers = std::thread::hardware_concurrency()) {
    tf::Executor executor(workers);
    runFlush(executor, *policy, *blocks, progress, session);
  }

  std::unique_ptr<DynamicBatchPolicy> policy;
  std::unique_ptr<BlockInstanceManager> blocks;
};

// A small house: walls on one layer (two buckets' worth), a grouped porch, a window block used
// four times by translation, a door block nesting a window, doors turned at random angles.
class HouseFlushTest : public FlushTest, public ::testing::WithParamInterface<std::size_t> {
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

  int walls = -1;
  int porch = -1;
  std::vector<CRhinoInstanceObject*> windows, doors;
  const CRhinoInstanceDefinition* window = nullptr;
  const CRhinoInstanceDefinition* door = nullptr;
};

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

  nimbrecorder::reset();
  session = CreateSession();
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

}  // namespace
