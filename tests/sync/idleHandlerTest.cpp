// The idle sender: when it asks the renderer, when it pushes, and the deferred stop.
#include <gtest/gtest.h>

#include <stdexcept>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"
#include "nimbRhIdleHandler.h"
#include "nimbRhTimerUtil.h"
#include "recorderSession.h"
#include "rhinoHostEvents.h"
#include "win32Host.h"

namespace {

// Every answer comes from a public field that the test sets. A push is counted before a throw, so
// a failed push still counts as one.
class FakeSession : public IdleSyncSession {
 public:
  bool isTracking() const override { return tracking; }
  bool isLiveSyncOn() const override { return liveSync; }
  bool hasPendingChanges() const override { return pending; }
  NimbSession sessionHandle() const override { return handle; }
  void exportModifications() override {
    ++pushes;
    if (failPush) throw std::runtime_error("texture type outside the slot table");
  }
  bool isBusy() const override { return busy; }
  bool tracking = true, liveSync = true, pending = true, failPush = false, busy = false;
  NimbSession handle = nullptr;
  int pushes = 0;
};

// Records waits, stops and messages. Stop clears the current session and turns tracking off on the
// linked FakeSession.
class FakeController : public IdleSyncController {
 public:
  NimbSession currentSession() const override { return session; }
  int waitForRenderer(NimbSession) override {
    ++waits;
    return waitResult;
  }
  void stop() override {
    ++stops;
    session = nullptr;
    if (engine != nullptr) engine->tracking = false;  // as the real stop: tracking off
  }
  void showResultMessage(int code) override { messages.push_back(code); }
  NimbSession session = nullptr;
  FakeSession* engine = nullptr;
  int waitResult = 0;
  int waits = 0;
  int stops = 0;
  std::vector<int> messages;
};

// SetUp wires a recorded session, a fake clock fixed at now, and the controller into the handler,
// then registers and enables it. TearDown undoes this and kills every timer, so a stop still
// pending cannot fire during a later test.
class IdleHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.handle = nimbtest::openRecordedSession();
    win32host::setClock([this] { return now; });
    controller.session = session.handle;
    controller.engine = &session;
    handler.setSession(&session);
    handler.setController(&controller);
    handler.Register();
    handler.Enable(true);
  }
  void TearDown() override {
    handler.UnRegister();
    NimbRhTimerUtil::killAll();
    win32host::setClock({});
    // The handle is destroyed only when one was opened.
    if (session.handle != nullptr) DestroySession(session.handle);
    nimbrecorder::reset();
  }
  int connectCalls() const {
    int n = 0;
    // Each comparison adds 0 or 1.
    for (const auto& c : nimbrecorder::calls()) n += c.name == "NimbProcessedSyncConnect";
    return n;
  }
  // One idle round: the loop has nothing else to run.
  void idle() { ASSERT_FALSE(win32host::pumpOnce()) << "a timer or task ran instead of idle"; }

  std::uint64_t now = 5000;
  FakeSession session;
  FakeController controller;
  NimbRhIdleHandler handler{ON_CreateId()};
};

// Each case gives the session flags, the codes that connect returns in turn, the wait result, and
// the expected counts of connects, pushes, waits, together with whether a stop timer is left
// pending.
struct NotifyCase {
  const char* name;
  bool tracking, liveSync, pending;
  std::deque<int> codes;
  int waitResult;
  int connects, pushes, waits;
  bool stopScheduled;
};

class IdleDecisionTest : public IdleHandlerTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(IdleDecisionTest, AsksPushesWaitsOrDefersAStop) {
  const NotifyCase& c = GetParam();
  session.tracking = c.tracking;
  session.liveSync = c.liveSync;
  session.pending = c.pending;
  controller.waitResult = c.waitResult;
  // Connect answers from this queue; an empty queue fits the cases that never ask.
  nimbrecorder::scriptCodes("NimbProcessedSyncConnect", c.codes);
  idle();
  EXPECT_EQ(connectCalls(), c.connects);
  EXPECT_EQ(session.pushes, c.pushes);
  EXPECT_EQ(controller.waits, c.waits);
  EXPECT_EQ(handler.stopPending(), c.stopScheduled);
  // A scheduled stop is exactly one pending timer.
  EXPECT_EQ(NimbRhTimerUtil::pendingCount(), c.stopScheduled ? 1u : 0u);
  // Every case checks that stop is never called during the idle round itself.
  EXPECT_EQ(controller.stops, 0);  // never inside the notification
}

// When tracking, live sync or pending changes are missing, nothing is asked. Codes 0 and 4 push at
// once. Code 10 waits: a wait result of 0 pushes, while 9 schedules a stop without pushing. Code 2
// schedules a stop with no wait and no push.
INSTANTIATE_TEST_SUITE_P(Codes, IdleDecisionTest,
                         ::testing::Values(NotifyCase{"NoPendingChanges", true, true, false, {}, 0, 0, 0, 0, false},
                                           NotifyCase{"NotTracking", false, true, true, {}, 0, 0, 0, 0, false},
                                           NotifyCase{"LiveSyncOff", true, false, true, {}, 0, 0, 0, 0, false},
                                           NotifyCase{"Ready", true, true, true, {0}, 0, 1, 1, 0, false},
                                           NotifyCase{"Rendering", true, true, true, {4}, 0, 1, 1, 0, false},
                                           NotifyCase{"BusyThenReady", true, true, true, {10}, 0, 1, 1, 1, false},
                                           // A wait that ends in an error must not push into the refused connection.
                                           NotifyCase{"BusyThenBroken", true, true, true, {10}, 9, 1, 0, 1, true},
                                           NotifyCase{"NotRunning", true, true, true, {2}, 0, 1, 0, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdleHandlerTest, DisabledHandlerAsksNothing) {
  handler.Enable(false);
  // Three idle rounds, so that more than one chance to ask is given.
  for (int i = 0; i < 3; ++i) idle();
  EXPECT_EQ(connectCalls(), 0);
  EXPECT_EQ(session.pushes, 0);
}

TEST_F(IdleHandlerTest, FailureStopsOnceAfterTheNotificationAndShowsOneMessage) {
  // Three failure codes are scripted, but only the first is ever requested.
  nimbrecorder::scriptCodes("NimbProcessedSyncConnect", {2, 2, 2});
  idle();
  EXPECT_EQ(controller.stops, 0);
  // Rhino may report more idle time before the timer ticks: no second question, no second stop.
  handler.Notify(CRhinoIsIdle::CParameters{});
  handler.Notify(CRhinoIsIdle::CParameters{});
  EXPECT_EQ(connectCalls(), 1);
  EXPECT_EQ(NimbRhTimerUtil::pendingCount(), 1u);
  // pumpOnce returns true because the zero-delay stop timer ran.
  EXPECT_TRUE(win32host::pumpOnce());  // the 0 ms timer
  EXPECT_EQ(controller.stops, 1);
  // The message carries the failing code 2.
  EXPECT_EQ(controller.messages, std::vector<int>{2});
  EXPECT_FALSE(handler.stopPending());
  // Further pumps find no timer, so there is no second stop and no second message.
  for (int i = 0; i < 3; ++i) win32host::pumpOnce();
  EXPECT_EQ(controller.stops, 1);
  EXPECT_EQ(controller.messages.size(), 1u);
}

// A push that throws ends the session after the notification, like any failure, and once.
TEST_F(IdleHandlerTest, APushThatThrowsStopsTheSessionOnce) {
  session.failPush = true;
  idle();
  EXPECT_EQ(session.pushes, 1);
  EXPECT_EQ(controller.stops, 0);
  EXPECT_TRUE(handler.stopPending());
  // Default-constructed idle parameters are enough to drive Notify.
  handler.Notify({});  // no second push while the stop waits
  EXPECT_EQ(session.pushes, 1);
  EXPECT_TRUE(win32host::pumpOnce());
  EXPECT_EQ(controller.stops, 1);
  // After the stop, the fake session reports that it is not tracking, so idle pushes nothing more.
  idle();
  EXPECT_EQ(session.pushes, 1);
}

// While a push or a wait runs, idle leaves the changes alone: no question, no push.
TEST_F(IdleHandlerTest, NothingHappensWhileAPushOrWaitRuns) {
  // A busy session blocks both the question and the push, however many idle rounds pass.
  session.busy = true;
  for (int i = 0; i < 3; ++i) idle();
  EXPECT_EQ(connectCalls(), 0);
  EXPECT_EQ(session.pushes, 0);
  session.busy = false;
  idle();
  EXPECT_EQ(session.pushes, 1);
}

// A cancelled wait pushes nothing and stops nothing: the changes stay for later.
TEST_F(IdleHandlerTest, ACancelledWaitNeitherPushesNorStops) {
  // Code 10 leads to a wait, and this wait result marks it as cancelled.
  nimbrecorder::scriptCodes("NimbProcessedSyncConnect", {10});
  controller.waitResult = IdleSyncController::kWaitCancelled;
  idle();
  EXPECT_EQ(controller.waits, 1);
  EXPECT_EQ(session.pushes, 0);
  EXPECT_FALSE(handler.stopPending());
  // Either nothing ran, or what ran did not stop the session.
  EXPECT_FALSE(win32host::pumpOnce() && controller.stops > 0);
  EXPECT_EQ(controller.stops, 0);
}

TEST_F(IdleHandlerTest, DeferredStopLeavesALaterSessionAlone) {
  // Code 9 schedules a stop for the session current at that moment.
  nimbrecorder::scriptCodes("NimbProcessedSyncConnect", {9});
  idle();
  // The user stopped and started again before the tick.
  NimbSession next = CreateSession();
  // The tick finds a different current session, so it drops the stop, shows no message and clears
  // the pending flag.
  controller.session = next;
  win32host::pumpOnce();
  EXPECT_EQ(controller.stops, 0);
  EXPECT_TRUE(controller.messages.empty());
  EXPECT_FALSE(handler.stopPending());
  DestroySession(next);
}

TEST_F(IdleHandlerTest, DestroyedHandlerIsUnregistered) {
  // Registration raises the host's count of idle watchers by one, and destruction lowers it again.
  const int before = rhinohost::idleWatcherCount();
  {
    NimbRhIdleHandler other(ON_CreateId());
    other.setSession(&session);
    other.setController(&controller);
    other.Register();
    other.Enable(true);
    EXPECT_EQ(rhinohost::idleWatcherCount(), before + 1);
  }
  EXPECT_EQ(rhinohost::idleWatcherCount(), before);
  // The fixture's handler is disabled, so zero connects shows the destroyed handler was not
  // called.
  handler.Enable(false);
  idle();  // the destroyed handler is not called
  EXPECT_EQ(connectCalls(), 0);
}

// The stop destroys the session that owns the handler: the timer's callback must not touch it.
TEST_F(IdleHandlerTest, StopMayDestroyTheHandler) {
  auto owned = std::make_unique<NimbRhIdleHandler>(ON_CreateId());
  // Only the owned handler stays active in this test.
  handler.Enable(false);
  owned->setSession(&session);
  // Stop destroys the handler whose timer called it.
  class Destroying : public FakeController {
   public:
    void stop() override {
      FakeController::stop();
      victim.reset();
    }
    std::unique_ptr<NimbRhIdleHandler> victim;
  } destroying;
  destroying.session = session.handle;
  owned->setController(&destroying);
  owned->Register();
  owned->Enable(true);
  // After this move the controller holds the only owner, and owned is empty.
  destroying.victim = std::move(owned);
  nimbrecorder::scriptCodes("NimbProcessedSyncConnect", {2});
  idle();
  win32host::pumpOnce();
  EXPECT_EQ(destroying.stops, 1);
  // An empty victim shows that the handler was destroyed inside stop, and the run still finished
  // with one stop and one message.
  EXPECT_EQ(destroying.victim, nullptr);
  EXPECT_EQ(destroying.messages, std::vector<int>{2});
}

}  // namespace
