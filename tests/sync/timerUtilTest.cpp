// Deferred calls on the user-interface loop, driven by the loop's clock (never by sleeping).
#include <gtest/gtest.h>

#include <stdexcept>

#include "nimbRhTimerUtil.h"
#include "win32Host.h"

namespace {

class TimerUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32host::setClock([this] { return now; });
  }
  void TearDown() override {
    NimbRhTimerUtil::killAll();
    win32host::setClock({});
  }
  // Runs loop rounds until one finds nothing to run (at most a few).
  void pump(int rounds = 3) {
    for (int i = 0; i < rounds; ++i) win32host::pumpOnce();
  }
  static std::shared_ptr<NimbRhTimerUtil::WinTimerInfo> oneShot(UINT elapse, std::function<void()> callback) {
    auto info = std::make_shared<NimbRhTimerUtil::WinTimerInfo>();
    info->elapse = elapse;
    info->callback = std::move(callback);
    return info;
  }
  std::uint64_t now = 1000;
};

TEST_F(TimerUtilTest, OneShotRunsOnceWhenDue) {
  int runs = 0;
  auto info = oneShot(50, [&] { ++runs; });
  ASSERT_TRUE(NimbRhTimerUtil::addTimer(info));
  EXPECT_NE(info->id, 0u);  // windowless: the id comes from the system
  pump();
  EXPECT_EQ(runs, 0);  // not due yet
  now += 50;
  pump(10);
  EXPECT_EQ(runs, 1);
  now += 500;
  pump(10);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(NimbRhTimerUtil::pendingCount(), 0u);
  EXPECT_EQ(win32host::timerCount(), 0);
}

TEST_F(TimerUtilTest, CallbackMayScheduleTheNextCall) {
  std::vector<int> order;
  ASSERT_TRUE(NimbRhTimerUtil::addTimer(oneShot(0, [&] {
    order.push_back(1);
    NimbRhTimerUtil::addTimer(oneShot(0, [&] { order.push_back(2); }));
  })));
  win32host::pumpOnce();
  EXPECT_EQ(order, std::vector<int>{1});  // the new one waits for the next round
  pump(5);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST_F(TimerUtilTest, KillAllStopsEveryTimer) {
  int runs = 0;
  for (int i = 0; i < 3; ++i) NimbRhTimerUtil::addTimer(oneShot(0, [&] { ++runs; }));
  auto repeating = oneShot(10, [&] { ++runs; });
  repeating->repeat = true;
  NimbRhTimerUtil::addTimer(repeating);
  NimbRhTimerUtil::killAll();
  EXPECT_EQ(win32host::timerCount(), 0);
  now += 100;
  pump(5);
  EXPECT_EQ(runs, 0);
}

TEST_F(TimerUtilTest, RepeatingTimerRunsUntilKilled) {
  int runs = 0;
  auto info = oneShot(10, [&] { ++runs; });
  info->repeat = true;
  NimbRhTimerUtil::addTimer(info);
  for (int i = 0; i < 3; ++i) {
    now += 10;
    win32host::pumpOnce();
  }
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(NimbRhTimerUtil::pendingCount(), 1u);
}

TEST_F(TimerUtilTest, UnknownTickKillsItsTimerOnly) {
  int runs = 0;
  NimbRhTimerUtil::addTimer(oneShot(1000, [&] { ++runs; }));
  UINT_PTR stray = SetTimer(nullptr, 0, 0, &NimbRhTimerUtil::timerProc);
  ASSERT_EQ(win32host::timerCount(), 2);
  win32host::pumpOnce();
  EXPECT_EQ(win32host::timerCount(), 1);  // the stray one is gone
  EXPECT_FALSE(KillTimer(nullptr, stray));
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(NimbRhTimerUtil::pendingCount(), 1u);
}

// The loop that dispatches a tick may be a modal dialog's or a push's pump: a throwing callback
// must not unwind through it, and later timers still run.
TEST_F(TimerUtilTest, ThrowingCallbackStaysInsideTheTick) {
  int runs = 0;
  NimbRhTimerUtil::addTimer(oneShot(0, [] { throw std::runtime_error("boom"); }));
  NimbRhTimerUtil::addTimer(oneShot(0, [] { throw 42; }));
  NimbRhTimerUtil::addTimer(oneShot(0, [&] { ++runs; }));
  EXPECT_NO_THROW(pump(3));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(NimbRhTimerUtil::pendingCount(), 0u);
}

}  // namespace
