// Edits that Rhino dispatches while a push pumps its messages: at its meters' start and end and, in
// the flush, while the workers read the document (objects moved, deleted and added, a block's
// members replaced, a layer switched, attributes and materials changed). None may race what the
// workers read (this suite runs under ThreadSanitizer too), and each reaches the renderer with a
// later push: in the end the renderer holds what a fresh Start of the edited document sends.
// Rhino 8 only: the Rhino 7 meter pumps nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "docFixture.h"
#include "hostEdits.h"
#include "liveSyncSession.h"
#include "logCapture.h"
#include "nimbPluginRecorder.h"
#include "nimbRhEventWatcher.h"
#include "nimbRhRenderBuilder.h"
#include "recordedScene.h"
#include "recorderSession.h"
#include "rhinoHost.h"

namespace {

using nlohmann::json;

json box(double x, double y, double z, double size = 0.8) {
  return {{"box", {{"min", {x, y, z}}, {"max", {x + size, y + size, z + size}}}}};
}

constexpr int kObjects = 1200;
constexpr int kSlowObjects = 6;
constexpr const char* kMapping = "5E000000-0000-4000-8000-000000000001";

// Plain objects over four layers, some with their own material; a few with two mapping channels,
// which the test makes slow to send; a block nested in another, placed by translation (grouped
// under prototypes) and turned (sent whole), and the inner one placed on its own.
std::string document() {
  json doc;
  doc["units"] = "meters";
  doc["materials"] = json::array();
  for (const char* name : {"Oak", "Brass", "Clay"}) {
    doc["materials"].push_back(
        {{"name", name}, {"diffuse", {40 + 60 * static_cast<int>(doc["materials"].size()), 90, 60}}});
  }
  doc["layers"] = json::array();
  for (int l = 0; l < 4; ++l) doc["layers"].push_back({{"name", "L" + std::to_string(l)}});
  doc["textureMappings"] = json::array({{{"id", kMapping}, {"type", "plane"}}});
  json inner = {{"name", "Inner"}, {"objects", json::array()}};
  for (int i = 0; i < 30; ++i) {
    inner["objects"].push_back(
        {{"name", "i" + std::to_string(i)}, {"layer", "L1"}, {"mesh", box(i % 6, i / 6, 0, 0.5)}});
  }
  json outer = {{"name", "Outer"}, {"objects", json::array()}};
  for (int i = 0; i < 40; ++i) {
    outer["objects"].push_back({{"name", "p" + std::to_string(i)},
                                {"layer", i % 2 == 0 ? "L0" : "L2"},
                                {"materialSource", "parent"},
                                {"mesh", box(i % 8, i / 8, 2, 0.6)}});
  }
  for (int q = 0; q < 3; ++q) {
    outer["objects"].push_back({{"name", "q" + std::to_string(q)},
                                {"type", "instance"},
                                {"block", "Inner"},
                                {"layer", "L0"},
                                {"rotateZ", 30 * q},
                                {"translate", {10 * q, 0, 4}}});
  }
  doc["blocks"] = json::array({inner, outer});
  json objects = json::array();
  for (int i = 0; i < kObjects; ++i) {
    json o = {
        {"name", "b" + std::to_string(i)}, {"layer", "L" + std::to_string(i % 4)}, {"mesh", box(i % 40, i / 40, 0)}};
    if (i % 5 == 0) o.update({{"materialSource", "object"}, {"material", i % 10 == 0 ? "Oak" : "Brass"}});
    if (i % (kObjects / kSlowObjects) == 7) {
      o["mappingChannels"] =
          json::array({{{"channel", 1}, {"mapping", kMapping}}, {{"channel", 2}, {"mapping", kMapping}}});
    }
    objects.push_back(o);
  }
  for (int r = 0; r < 10; ++r) {
    objects.push_back({{"name", "r" + std::to_string(r)},
                       {"type", "instance"},
                       {"block", "Outer"},
                       {"layer", "L3"},
                       {"translate", {50 + 12 * r, 0, 0}}});
  }
  for (int t = 0; t < 5; ++t) {
    objects.push_back({{"name", "t" + std::to_string(t)},
                       {"type", "instance"},
                       {"block", "Outer"},
                       {"layer", "L3"},
                       {"rotateZ", 20 + 25 * t},
                       {"translate", {50 + 12 * t, 40, 0}}});
  }
  for (int u = 0; u < 5; ++u) {
    objects.push_back({{"name", "u" + std::to_string(u)},
                       {"type", "instance"},
                       {"block", "Inner"},
                       {"layer", "L2"},
                       {"translate", {-20 - 8 * u, 0, 0}}});
  }
  doc["objects"] = objects;
  return doc.dump();
}

// A random edit of the document above, as the host's edit lines write it. Each object moved,
// deleted, turned or given a material is one of its own, so that every edit can be made.
class Edits {
 public:
  explicit Edits(unsigned seed) : random(seed) {}

  std::string next() {
    const int k = ++count;
    switch (random() % 11) {
      case 0:
        return "Move b" + std::to_string(k) + " 0.5 0.25 0";
      case 1:
        return "Delete b" + std::to_string(600 + k);
      case 2:
        return "AddBox n" + std::to_string(k) + " L" + std::to_string(k % 4) + " " + std::to_string(k % 30) + " -3 0 " +
               std::to_string(k % 30 + 1) + " -2 1";
      case 3:
        return "BlockMove Outer p" + std::to_string(k % 40) + " 0 0.3 0";
      case 4:
        return "BlockMove Inner i" + std::to_string(k % 30) + " 0.2 0 0";
      case 5:
        return std::string(k % 2 == 0 ? "HideLayer" : "ShowLayer") + " L" + std::to_string(k % 3);
      case 6:
        return "SetMaterial b" + std::to_string(300 + k) + " Clay";
      case 7:
        return "SetLayer b" + std::to_string(900 + k) + " L" + std::to_string(k % 4);
      case 8:
        return "MaterialColor Clay " + std::to_string(k * 37 % 256) + " 20 30";
      case 9:
        return "Rotate t" + std::to_string(k % 5) + " 15";
      default:
        return "Move r" + std::to_string(k % 10) + " 0 1 0";
    }
  }

 private:
  std::mt19937 random;
  int count = 0;
};

// Sending an object with two mapping channels takes the worker this long: a push of the document
// waits for its workers in more than one slice, and pumps between them.
constexpr auto kSlowSend = std::chrono::milliseconds(90);

class FlushPumpEditsTest : public nimbtest::RecorderTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    hostedits::registerEditCommands();
    fixture = std::make_unique<DocFixture>(document());
    rhinohost::setActiveDocument(fixture->doc);
    watcher.Register();
    watcher.Enable(true);
  }
  void TearDown() override {
    hostedits::finishPumpLines();
    watcher.Enable(false);
    watcher.UnRegister();
    rhinohost::setActiveDocument(nullptr);
    fixture.reset();
    RecorderTest::TearDown();
  }

  // Every one of the next `pumps` message pumps brings an edit.
  void editAtEachPump(Edits& edits, int pumps) {
    for (int k = 1; k <= pumps; ++k) {
      ASSERT_EQ(hostedits::runLine("AtPump " + std::to_string(k) + " " + edits.next()), hostedits::LineResult::Done);
    }
  }

  nimbtest::LogCapture log;  // the push's log lines, kept off the test's output
  std::unique_ptr<DocFixture> fixture;
  NimbRhEventWatcher watcher;
};

TEST_P(FlushPumpEditsTest, EditsInAPushsPumpsRaceNoWorkerAndReachTheRenderer) {
  CRhinoDoc* doc = fixture->doc;
  LiveSyncSession engine(&watcher, session, doc, nullptr, GetParam());
  engine.renderBuilder().mappingChannelCallback = [] { std::this_thread::sleep_for(kSlowSend); };
  Edits edits(static_cast<unsigned>(GetParam()));

  // Start, with edits in every pump: the meters' and the flush's while its workers read.
  engine.setTracking(true);
  editAtEachPump(edits, 60);
  const int pumpsBefore = rhinohost::pumpCount();
  engine.exportAll();
  // The material meter pumps three times and the object meter three: anything more came from the
  // flush while its workers ran.
  EXPECT_GT(rhinohost::pumpCount() - pumpsBefore, 6) << "the flush never pumped: nothing was edited under the workers";
  // A few incremental pushes with edits in their pumps too.
  for (int push = 0; push < 4; ++push) {
    engine.exportModifications();
    if (push == 1) {
      hostedits::finishPumpLines();
      editAtEachPump(edits, 30);
    }
  }
  hostedits::finishPumpLines();
  // What the pumps brought waits for the pushes after them.
  for (int push = 0; push < 10 && engine.hasPendingChanges(); ++push) engine.exportModifications();
  EXPECT_FALSE(engine.hasPendingChanges());
  EXPECT_TRUE(nimbrecorder::faults().empty()) << ::testing::PrintToString(nimbrecorder::faults());

  // A fresh Start of the edited document, on a session of its own.
  NimbSession freshSession = CreateSession();
  {
    LiveSyncSession fresh(nullptr, freshSession, doc, nullptr, 2);
    fresh.exportAll();
  }
  const std::vector<nimbtest::ShownMesh> shown = nimbtest::shownMeshes(session);
  const std::vector<nimbtest::ShownMesh> wanted = nimbtest::shownMeshes(freshSession);
  DestroySession(freshSession);
  EXPECT_GT(wanted.size(), static_cast<std::size_t>(kObjects / 2));
  EXPECT_EQ(nimbtest::shownDifference(shown, wanted), "") << "first: after the edits; second: a fresh Start";
}

INSTANTIATE_TEST_SUITE_P(Workers, FlushPumpEditsTest, ::testing::Values(1, 2, 8),
                         [](const auto& info) { return "W" + std::to_string(info.param); });

}  // namespace
