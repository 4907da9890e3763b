// The operations of the user-interface thread stop the process, naming themselves and the thread,
// when a worker makes them: the push engine, the filing of buckets and blocks, the render-content
// test, the meter's drawing, the watcher, the controller's gate, timers and the command line.
#include <pthread.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>

#include "blockInstanceManager.h"
#include "changeSet.h"
#include "liveSyncSession.h"
#include "nimbClient.h"
#include "nimbRhEventWatcher.h"
#include "nimbRhTimerUtil.h"
#include "nimbUtils.h"
#include "syncFixture.h"
#include "uiThread.h"
#include "win32Host.h"
#include "windows.h"

namespace {

constexpr const char* kWorkerName = "uiRuleWorker";

// Runs the call on a thread of its own, named as a pool's worker would be, which first writes the
// id Windows gives it on standard error: the message must name that thread by that id and name.
void onWorker(const std::function<void()>& call) {
  std::thread worker([&call] {
    pthread_setname_np(pthread_self(), kWorkerName);
    std::fprintf(stderr, "worker thread %lu\n", static_cast<unsigned long>(GetCurrentThreadId()));
    std::fflush(stderr);
    call();
  });
  worker.join();
}

// What a worker's call leaves on standard error: the message naming the operation, and the worker
// by the id it wrote first and, where Windows tells thread names (`named`), by its name.
class NamesTheWorker : public ::testing::MatcherInterface<const std::string&> {
 public:
  explicit NamesTheWorker(std::string operation, bool named = true) : operation(std::move(operation)), named(named) {}

  bool MatchAndExplain(const std::string& error, ::testing::MatchResultListener* listener) const override {
    const std::string mark = "worker thread ";
    const std::size_t at = error.find(mark);
    if (at == std::string::npos) {
      *listener << "the worker wrote no id";
      return false;
    }
    const std::size_t from = at + mark.size();
    const std::string expected = message(error.substr(from, error.find('\n', from) - from));
    *listener << "looked for: " << expected;
    return error.find(expected) != std::string::npos;
  }
  void DescribeTo(std::ostream* out) const override { *out << "holds " << message("<the worker's id>"); }

 private:
  std::string message(const std::string& id) const {
    const std::string name = named ? std::string(" (\"") + kWorkerName + "\")" : "";
    return operation + " called on thread " + id + name + ", not on Rhino's user-interface thread";
  }

  std::string operation;
  bool named;
};

// What a case works on, made by the fixture on the user-interface thread.
struct Parts {
  CRhinoDoc* doc = nullptr;
  CRhinoObject* object = nullptr;
  CRhinoInstanceObject* reference = nullptr;
  LiveSyncSession* engine = nullptr;
  NimbRhEventWatcher* watcher = nullptr;
};

class UiThreadRulesTest : public SyncFixture {
 protected:
  void SetUp() override {
    // The checks stop a process that has threads of its own: the death tests start the program
    // afresh instead of forking it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SyncFixture::SetUp();
    object = addMesh(defaultLayer);
    reference = addReference(addDefinition({addMesh(defaultLayer)}), ON_Xform::IdentityTransformation);
    engine = std::make_unique<LiveSyncSession>(nullptr, session, doc.get());
    parts = Parts{doc.get(), object, reference, engine.get(), &watcher};
  }
  void TearDown() override {
    engine.reset();
    win32host::setThreadDescriptionExported(true);
    SyncFixture::TearDown();
  }

  CRhinoObject* object = nullptr;
  CRhinoInstanceObject* reference = nullptr;
  std::unique_ptr<LiveSyncSession> engine;
  NimbRhEventWatcher watcher;
  Parts parts;
};

struct WorkerCall {
  const char* operation;  // as the message names it
  std::function<void(Parts&)> call;
  // What the user-interface thread does first, if anything.
  std::function<void(Parts&)> before = nullptr;
};

// The case as CTest names it: the operation.
void PrintTo(const WorkerCall& call, std::ostream* out) { *out << call.operation; }

class UiThreadRuleCase : public UiThreadRulesTest, public ::testing::WithParamInterface<WorkerCall> {};

TEST_P(UiThreadRuleCase, StopsWhenAWorkerMakesIt) {
  const WorkerCall& c = GetParam();
  if (c.before) c.before(parts);
  EXPECT_DEATH(onWorker([&] { c.call(parts); }),
               ::testing::Matcher<const std::string&>(new NamesTheWorker(c.operation)));
}

const WorkerCall kWorkerCalls[] = {
    {"LiveSyncSession::exportAll", [](Parts& t) { t.engine->exportAll(); }},
    {"LiveSyncSession::exportModifications", [](Parts& t) { t.engine->exportModifications(); },
     [](Parts& t) { t.engine->setTracking(true); }},
    {"LiveSyncSession::setTracking", [](Parts& t) { t.engine->setTracking(true); }},
    {"registerDocumentObjects",
     [](Parts& t) { registerDocumentObjects(*t.doc, t.engine->batch(), t.engine->blocks()); }},
    {"DynamicBatchPolicy::bucket_name", [](Parts& t) { t.engine->batch().bucket_name(*t.object); }},
    {"DynamicBatchPolicy::add_object",
     [](Parts& t) { t.engine->batch().add_object(t.object->Id(), std::string("bucket")); }},
    {"BlockInstanceManager::addInstance", [](Parts& t) { t.engine->blocks().addInstance(*t.reference); }},
    {"BlockInstanceManager::finalize", [](Parts& t) { t.engine->blocks().finalize(); }},
    {"BlockWalkSizer::sizeOf",
     [](Parts& t) {
       BlockWalkSizer(t.doc, ON::mesh_type::render_mesh, nimbvisit::syncDefinitionMemberVisible)
           .sizeOf(*t.reference->InstanceDefinition());
     }},
    {"hasRenderContent", [](Parts& t) { hasRenderContent(*t.object, *t.doc); }},
    {"ProgressCallback::start",
     [](Parts& t) { makeRhinoProgressCallback(t.doc)->start(0, 10, L"Exporting mesh."); }},
    {"NimbRhEventWatcher (a document event)", [](Parts& t) { t.watcher->OnAddObject(*t.doc, *t.object); }},
    {"NimbClient::checkSyncState",
     [](Parts& t) { NimbClient::checkSyncState(SyncState{}, t.doc, kSyncStart); }},
    {"NimbRhTimerUtil::addTimer",
     [](Parts&) { NimbRhTimerUtil::addTimer(std::make_shared<NimbRhTimerUtil::WinTimerInfo>()); }},
    {"printWithPrefix", [](Parts&) { printWithPrefix("from a worker\n"); }},
    {"printLineWithPrefix", [](Parts&) { printLineWithPrefix(L"from a worker"); }},
};

// The name of a case: the operation's letters and digits.
std::string caseName(const ::testing::TestParamInfo<WorkerCall>& info) {
  std::string name;
  for (const char* c = info.param.operation; *c != '\0'; ++c) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Operations, UiThreadRuleCase, ::testing::ValuesIn(kWorkerCalls), caseName);

// A Windows older than Windows 10 version 1607 keeps no thread names: the message names the
// worker by its id alone.
TEST_F(UiThreadRulesTest, WithoutThreadNamesTheMessageNamesTheIdAlone) {
  win32host::setThreadDescriptionExported(false);
  EXPECT_DEATH(onWorker([] { printWithPrefix("from a worker\n"); }),
               ::testing::Matcher<const std::string&>(new NamesTheWorker("printWithPrefix", false)));
}

// The same operations on the user-interface thread go through: a full push from start to send.
TEST_F(UiThreadRulesTest, ThePushRunsOnTheUserInterfaceThread) {
  engine->setTracking(true);
  engine->exportAll();
  EXPECT_TRUE(nimbrecorder::faults().empty());
  EXPECT_EQ(nimbrecorder::calls(session).back().name, "NimbSendRaw");
}

}  // namespace
