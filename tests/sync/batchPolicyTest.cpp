// The dynamic batch policy: bucket keys and names, change tracking, and what a bucket task sends.
#include <algorithm>
#include <map>
#include <set>

#include "nimbRhExporterBatch.h"
#include "rhinoHost.h"
#include "rhinoHostView.h"
#include "syncFixture.h"
#include "testSupport.h"

namespace {

using nimbtest::kRhino7;

class BatchPolicyTest : public SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    // Made after SyncFixture::SetUp, so the policy is given the session, document, builder and
    // meter that SetUp leaves.
    policy = std::make_unique<DynamicBatchPolicy>(session, doc.get(), builder.get(), &progress);
  }

  // What the full push does for a plain object.
  void addToPolicy(const CRhinoObject* object) {
    const std::string name = policy->bucket_name(*object);
    policy->get_or_create_bucket(name);
    policy->add_object(object->Id(), name);
  }

  // Builds and runs the bucket graph; answers the number of tasks.
  std::size_t flushBuckets(std::size_t workers = 4) {
    tf::Taskflow graph;
    policy->build_tasks(graph);
    // Counted before the run; the tests read it as the number of buckets with changes: 3 for three
    // new buckets, 0 once nothing changed since the last flush.
    const std::size_t tasks = graph.num_tasks();
    run(graph, workers);
    return tasks;
  }

  std::unique_ptr<DynamicBatchPolicy> policy;
};

TEST_F(BatchPolicyTest, TwoHundredFiftyObjectsOnOneLayerFillThreeNumberedBuckets) {
  const std::string layer = formatUuid(layerId(defaultLayer));
  // At 100 objects a bucket, 250 objects fill the plain layer name, then the numbered -1 and -2:
  // 100 + 100 + 50.
  for (int i = 0; i < 250; ++i) addToPolicy(addMesh(defaultLayer));
  const std::vector<std::string> expected = {layer, layer + "-1", layer + "-2"};
  ASSERT_EQ(policy->bucketNames(layerId(defaultLayer)), expected);
  EXPECT_EQ(policy->findBucket(layer)->objects.size(), 100u);
  EXPECT_EQ(policy->findBucket(layer + "-1")->objects.size(), 100u);
  EXPECT_EQ(policy->findBucket(layer + "-2")->objects.size(), 50u);

  // Each bucket is sent as one node, so three tasks give three nodes named as the buckets, 250
  // meshes in all and one progress step per object.
  EXPECT_EQ(flushBuckets(), 3u);
  auto nodes = nimbrecorder::nodes(session);
  std::vector<std::string> sent = names(nodes);
  // Tasks run in parallel and nodes close in any order, so the names are sorted before comparing.
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, expected);
  std::size_t meshes = 0;
  for (const auto& node : nodes) meshes += node.meshes.size();
  EXPECT_EQ(meshes, 250u);
  EXPECT_EQ(progress.steps.load(), 250);
}

TEST_F(BatchPolicyTest, KeyIsTheVisibleTopGroupElseTheLayer) {
  struct Case {
    const char* name;
    bool hidden, deleted, grouped;
  };
  const Case cases[] = {
      {"visible group", false, false, true},
      {"hidden group", true, false, true},
      {"deleted group", false, true, true},
      {"no group", false, false, false},
  };
  const int layer = addLayer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int group = c.grouped ? addGroup(c.hidden, c.deleted) : -1;
    CRhinoObject* object = addMesh(layer, group);
    // Only a group that is neither hidden nor deleted keys the bucket; every other case falls back
    // to the layer's id.
    const bool byGroup = c.grouped && !c.hidden && !c.deleted;
    const ON_UUID key = byGroup ? doc->GroupTable()[group]->Id() : layerId(layer);
    EXPECT_EQ(policy->bucket_name(*object), formatUuid(key));
  }
}

TEST_F(BatchPolicyTest, MovingOneObjectResendsExactlyItsOldAndNewBuckets) {
  const int other = addLayer();
  std::vector<CRhinoObject*> objects;
  for (int i = 0; i < 3; ++i) objects.push_back(addMesh(defaultLayer));
  addToPolicy(objects[0]);
  addToPolicy(objects[1]);
  addToPolicy(objects[2]);
  addToPolicy(addMesh(other));
  // A bucket on a third layer that the move leaves untouched, and so must not be resent.
  addToPolicy(addMesh(addLayer()));
  flushBuckets();
  // Empties the record so only the next flush's nodes are seen.
  nimbrecorder::reset();

  objects[1]->AttributesForEditing().m_layer_index = other;
  // add_object under the new key's name takes the object out of its old bucket and into the new
  // one, marking both as changed.
  policy->add_object(objects[1]->Id(), policy->bucket_name(*objects[1]));

  EXPECT_EQ(flushBuckets(), 2u);
  auto nodes = nimbrecorder::nodes(session);
  std::set<std::string> sent;
  for (const auto& n : nodes) sent.insert(n.name);
  EXPECT_EQ(sent, (std::set<std::string>{formatUuid(layerId(defaultLayer)), formatUuid(layerId(other))}));
  // The default layer's bucket goes from 3 objects to 2, the other layer's from 1 to 2; the third
  // layer's bucket stays unsent.
  for (const auto& n : nodes) EXPECT_EQ(n.meshes.size(), 2u) << n.name;
}

TEST_F(BatchPolicyTest, AnObjectOfAFullNewestBucketMovesToANewBucket) {
  const std::string layer = formatUuid(layerId(defaultLayer));
  std::vector<CRhinoObject*> objects;
  for (int i = 0; i < 100; ++i) {
    objects.push_back(addMesh(defaultLayer));
    addToPolicy(objects.back());
  }
  flushBuckets();
  nimbrecorder::reset();
  // Re-added under its unchanged key while that key's newest bucket already holds 100: it lands in
  // a new -1 bucket, leaving 99 behind and two buckets to resend.
  policy->add_object(objects[7]->Id(), policy->bucket_name(*objects[7]));
  EXPECT_EQ(policy->bucketOf(objects[7]->Id())->name, layer + "-1");
  EXPECT_EQ(flushBuckets(), 2u);
  EXPECT_EQ(policy->findBucket(layer)->objects.size(), 99u);
}

TEST_F(BatchPolicyTest, DeletingTheLastObjectSendsTheBucketEmpty) {
  const int layer = addLayer();
  CRhinoObject* only = addMesh(layer);
  addToPolicy(only);
  flushBuckets();
  nimbrecorder::reset();

  // The emptied bucket is still sent, as a node with no meshes, so what its name held is replaced
  // by nothing.
  policy->remove_object(only->Id());
  EXPECT_EQ(flushBuckets(), 1u);
  auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, formatUuid(layerId(layer)));
  EXPECT_TRUE(nodes[0].meshes.empty());
  // The name stays taken: the key's next object goes to the same bucket.
  EXPECT_EQ(policy->bucket_name(*addMesh(layer)), formatUuid(layerId(layer)));
}

TEST_F(BatchPolicyTest, ChangeCountsAndRemovals) {
  LogCapture log;
  CRhinoObject* object = addMesh(defaultLayer);
  const std::string name = policy->bucket_name(*object);
  policy->add_object(object->Id(), name);
  EXPECT_EQ(policy->findBucket(name)->changeCount, 1);
  policy->add_object(object->Id(), name);
  EXPECT_EQ(policy->findBucket(name)->changeCount, 3);  // out (+1) and in again (+1)

  // An id the policy never saw changes no count and logs nothing.
  policy->remove_object(ON_CreateId());
  EXPECT_EQ(policy->findBucket(name)->changeCount, 3);
  EXPECT_TRUE(log.lines().empty());

  // An index entry whose bucket lost the id behind the policy's back.
  policy->findBucket(name)->objects.clear();
  // The index still maps the id to the bucket, but the bucket no longer lists it: the exact error
  // line is logged and the index entry is dropped all the same.
  policy->remove_object(object->Id());
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"error Should not reached here."}));
  EXPECT_EQ(policy->bucketOf(object->Id()), nullptr);
}

TEST_F(BatchPolicyTest, ANodesMeshesGoOutInIdOrderWhateverTheOrderObjectsCameIn) {
  // Objects come in document order, move and leave; the node lists its meshes by object id all the
  // same. Each object's triangle lies at its own x, which tells the meshes apart.
  const int layer = addLayer();
  std::map<float, ON_UUID> idAtX;
  std::vector<CRhinoObject*> objects;
  for (int i = 0; i < 24; ++i) {
    CRhinoObject* object = addMesh(layer);
    object->SetCachedMeshes(ON::mesh_type::render_mesh, {triangle(i)});
    idAtX[100.0f * static_cast<float>(i)] = object->Id();  // metres: 100 renderer units each
    objects.push_back(object);
    addToPolicy(object);
  }
  for (int i : {3, 11, 17}) policy->remove_object(objects[i]->Id());
  // Three leave; 17 comes back, and 0 and 5, still in, go out and in again: 24 - 3 + 1 = 22
  // remain.
  for (int i : {17, 0, 5}) addToPolicy(objects[i]);
  flushBuckets();

  auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  std::vector<ON_UUID> sent;
  // A mesh's first corner x leads back to its object through idAtX; at throws for an x no object
  // owns.
  for (const auto& mesh : nodes[0].meshes) sent.push_back(idAtX.at(mesh.positions[0]));
  ASSERT_EQ(sent.size(), 22u);
  EXPECT_TRUE(std::is_sorted(sent.begin(), sent.end(), NimbUuidLess{}));
}

TEST_F(BatchPolicyTest, ATaskSendsOneWholeNodeOnOneWorkerAndStepsTheMeter) {
  const int layer = addLayer();
  for (int i = 0; i < 5; ++i) addToPolicy(addMesh(layer));
  addToPolicy(addMesh(addLayer()));
  flushBuckets();
  // One step per object sent, five plus one; a sent bucket's change count falls back to 0.
  EXPECT_EQ(progress.steps.load(), 6);
  EXPECT_EQ(policy->findBucket(formatUuid(layerId(layer)))->changeCount, 0);
  EXPECT_TRUE(nimbrecorder::faults().empty());

  // Per thread, every node's calls form begin, one add per mesh, end.
  std::map<std::thread::id, std::vector<std::string>> perThread;
  for (const auto& c : nimbrecorder::calls(session)) {
    // Only calls whose name begins with Max are kept (rfind at 0 is a prefix test), grouped by the
    // thread that made them.
    if (c.name.rfind("Max", 0) == 0) perThread[c.thread].push_back(c.name);
  }
  for (auto& [thread, seq] : perThread) {
    // Bucket tasks run on the taskflow's workers, not on the test's own thread.
    EXPECT_NE(thread, std::this_thread::get_id());
    // Tracks whether a node is begun on this thread: no node may be begun inside another, and
    // every add must fall inside one.
    bool open = false;
    for (const auto& name : seq) {
      if (name == "MaxBeginNode") {
        EXPECT_FALSE(open);
        open = true;
      } else if (name == "MaxEndNode") {
        EXPECT_TRUE(open);
        open = false;
      } else {
        EXPECT_EQ(name, "MaxAddIndexTriangles");
        EXPECT_TRUE(open);
      }
    }
    EXPECT_FALSE(open);
  }
  for (const auto& node : nimbrecorder::nodes(session)) {
    EXPECT_TRUE(node.flag);
    // The identity matrix: bucket nodes carry no placement of their own.
    EXPECT_EQ(node.matrix, (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  }
  // The two nodes, one per layer, hold the six meshes between them.
  EXPECT_EQ(nimbrecorder::nodes(session)[0].meshes.size() + nimbrecorder::nodes(session)[1].meshes.size(), 6u);

  // Nothing changed since: no task.
  EXPECT_EQ(flushBuckets(), 0u);
}

TEST_F(BatchPolicyTest, AFailingBucketClosesItsNodeStaysDirtyAndSparesTheOthers) {
  LogCapture log;
  const int failing = addLayer();
  CRhinoObject* rigged = addMesh(failing);
  rigFirstMeshToFail(rigged);
  addToPolicy(rigged);
  for (int i = 0; i < 4; ++i) addToPolicy(addMesh(addLayer()));

  // Two workers for five buckets; all five tasks run although one of them fails.
  EXPECT_EQ(flushBuckets(2), 5u);
  EXPECT_TRUE(nimbrecorder::faults().empty()) << nimbrecorder::faults().front();
  const std::string failingName = formatUuid(layerId(failing));
  auto nodes = nimbrecorder::nodes(session);
  EXPECT_EQ(nodes.size(), 5u);  // the failing node was closed too
  // The failed bucket keeps its change count of 1 for the next flush, and the meter steps only for
  // the four objects that were sent.
  EXPECT_EQ(policy->findBucket(failingName)->changeCount, 1);
  EXPECT_EQ(progress.steps.load(), 4);
  bool logged = false;
  // The error line must begin with error and name both the failing bucket and the rigged failure.
  for (const auto& line : log.lines()) {
    logged |= line.find("error") == 0 && line.find(failingName) != std::string::npos &&
              line.find("rigged mesh failure") != std::string::npos;
  }
  EXPECT_TRUE(logged);

  nimbrecorder::reset();
  // Only the failed bucket is left to send; this time its one mesh goes out and the bucket is
  // counted clean.
  EXPECT_EQ(flushBuckets(2), 1u);
  nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nodes[0].name, failingName);
  EXPECT_EQ(nodes[0].meshes.size(), 1u);
  EXPECT_EQ(policy->findBucket(failingName)->changeCount, 0);
}

TEST_F(BatchPolicyTest, CustomRenderMeshesKeepTheirInstanceTransform) {
  const int layer = addLayer();
  CRhinoObject* object = addMesh(layer);
  auto custom = std::make_shared<RhRdk::CustomRenderMeshes::RenderMeshes>();
  // Two instances of one triangle on the same object: one moved 10 units along x, the other not.
  custom->instances.push_back(std::make_shared<RhRdk::CustomRenderMeshes::Instance>(
      object->Id(), triangle(), nullptr, ON_Xform::TranslationTransformation(10, 0, 0)));
  custom->instances.push_back(std::make_shared<RhRdk::CustomRenderMeshes::Instance>(object->Id(), triangle(), nullptr,
                                                                                    ON_Xform::IdentityTransformation));
  object->SetCustomRenderMeshes(custom);
  // The document shown in Rhino's active view (the Rhino 7 query asks for that view's meshes).
  rhinohost::setActiveDocument(doc.get());
  rhinohost::createView(doc.get(), ON_Viewport(), 800, 600);
  addToPolicy(object);
  flushBuckets();
  rhinohost::setActiveDocument(nullptr);
  auto nodes = nimbrecorder::nodes(session);
  ASSERT_EQ(nodes.size(), 1u);
  ASSERT_EQ(nodes[0].meshes.size(), 2u);
  // Metres: 100 renderer units per model unit. The moved instance starts at x = 10 m. Rhino 7's
  // container has one instance transform for all its meshes (the first instance's here).
  std::set<float> firstX = {nodes[0].meshes[0].positions[0], nodes[0].meshes[1].positions[0]};
  // A set, since the mesh order is not compared and Rhino 7's two equal x of 1000 (10 m times 100)
  // collapse into one.
  const std::set<float> expectedX = kRhino7 ? std::set<float>{1000.0f} : std::set<float>{0.0f, 1000.0f};
  EXPECT_EQ(firstX, expectedX);
}

TEST_F(BatchPolicyTest, BucketNamesStayValidWhileManyKeysAreAdded) {
  // A key's name list grows by one name per 100 objects, moving its names in memory each time it
  // reallocates; other keys are added in between. Every bucket must stay findable under its name
  // (a bucket index that referred into the lists would be left pointing at moved names).
  const int crowded = addLayer();
  std::vector<std::pair<std::string, ON_UUID>> handedOut;
  // 17 × 100 objects; each hundredth opens a fresh layer, so other keys are added in between, and
  // the other 1683 land on the crowded layer, which needs 17 buckets.
  for (int i = 0; i < 17 * static_cast<int>(DynamicBatchPolicy::kMaxObjectsPerBucket); ++i) {
    CRhinoObject* object = addMesh(i % 100 == 0 ? addLayer() : crowded);
    std::string name = policy->bucket_name(*object);
    policy->get_or_create_bucket(name);
    policy->add_object(object->Id(), name);
    handedOut.emplace_back(name, object->Id());
  }
  ASSERT_EQ(policy->bucketNames(layerId(crowded)).size(), 17u);
  for (const std::string& name : policy->bucketNames(layerId(crowded))) {
    auto bucket = policy->findBucket(name);
    ASSERT_NE(bucket, nullptr) << name;
    EXPECT_EQ(bucket->name, name);
    // The wide name is the name widened character by character.
    EXPECT_EQ(bucket->wideName, std::wstring(name.begin(), name.end()));
  }
  for (const auto& [name, id] : handedOut) {
    auto bucket = policy->findBucket(name);
    ASSERT_NE(bucket, nullptr) << name;
    // Each object's index entry must still lead to the very bucket found under the name it was
    // handed.
    EXPECT_EQ(policy->bucketOf(id), bucket);
  }
}

}  // namespace
