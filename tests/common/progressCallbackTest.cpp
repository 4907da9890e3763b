// Counting of the progress callbacks (the same in both deliverables) and the thread-safe
// variant stepped from several workers.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "progressFixture.h"

namespace {

// The counting class leaves drawing to its subclasses.
struct Counting : ProgressCallbackLargeNumber<spdlog::details::null_mutex> {
  void showPosition(int) override {}
};

struct CountCase {
  const char* name;
  std::uint64_t maximum;
  std::vector<int> steps;
  std::uint64_t divisor, scaledMaximum, current, remainder;
};

TEST(ProgressCounting, ScalesTotalsAndCarriesRemainders) {
  const CountCase cases[] = {
      {"three steps stay below one meter step", 200000, {1, 1, 1}, 4, 50000, 0, 3},
      {"the fourth step makes one meter step", 200000, {1, 1, 1, 1}, 4, 50000, 1, 0},
      {"ten units are two steps and two left", 200000, {10}, 4, 50000, 2, 2},
      {"largest total without scaling", 65534, {7}, 1, 65534, 7, 0},
      {"0xFFFF already halves", 65535, {3}, 2, 32767, 1, 1},
      {"steps beyond the total stop at the end", 10, {6, 6, 6}, 1, 10, 10, 0},
      {"scaled overshoot stops at the end", 200000, {300000}, 4, 50000, 50000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Counting p;
    p.start(0, c.maximum, L"label");
    for (int s : c.steps) p.step(s);
    auto snap = p.snapshot();
    EXPECT_EQ(snap.divisor, c.divisor);
    EXPECT_EQ(snap.scaledMaximum, c.scaledMaximum);
    EXPECT_EQ(snap.current, c.current);
    EXPECT_EQ(snap.remainder, c.remainder);
  }
}

TEST(ProgressCounting, FieldsStartAtZeroAndNeverCancel) {
  Counting p;
  auto snap = p.snapshot();
  EXPECT_EQ(snap.current, 0u);
  EXPECT_EQ(snap.scaledMaximum, 0u);
  EXPECT_EQ(snap.minimum, 0u);
  EXPECT_EQ(snap.divisor, 1u);
  EXPECT_EQ(snap.remainder, 0u);
  EXPECT_FALSE(p.isCancelled());
  p.start(5, 10, L"");
  EXPECT_EQ(p.snapshot().current, 5u);
  EXPECT_FALSE(p.isCancelled());
}

class ProgressWorkers : public ProgressFixture, public ::testing::WithParamInterface<int> {};

// Workers only count; the user-interface thread draws between their steps. Nothing is lost,
// and every meter call comes from the user-interface thread.
TEST_P(ProgressWorkers, StepsFromWorkersAreAllCounted) {
  const int workers = GetParam();
  const int stepsPerWorker = 40000;
  auto progress = makeRhinoProgressCallback(doc);
  const std::uint64_t total = 1'000'000;
  progress->start(0, total, L"Processing");
  std::atomic<int> running{workers};
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < stepsPerWorker; ++i) progress->step(1);
      --running;
    });
  }
  while (running.load() > 0) progress->refresh();
  for (auto& t : threads) t.join();
  auto snap = progress->snapshot();
  const std::uint64_t counted = static_cast<std::uint64_t>(workers) * stepsPerWorker;
  EXPECT_EQ(snap.current, counted / snap.divisor);
  EXPECT_EQ(snap.remainder, counted % snap.divisor);
  progress->end();
  const auto ui = std::this_thread::get_id();
  auto all = rhinohost::meterCalls();
  ASSERT_FALSE(all.empty());
  for (const auto& c : all) EXPECT_EQ(c.thread, ui);
  EXPECT_EQ(all.back().op, rhinohost::MeterCall::Op::End);
}

INSTANTIATE_TEST_SUITE_P(Threads, ProgressWorkers, ::testing::Values(1, 2, 8));

// A worker may already set positions while the meter is being started.
TEST_F(ProgressFixture, StartWhileAWorkerSetsPositions) {
  auto progress = makeRhinoProgressCallback(doc);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    std::uint64_t p = 0;
    while (!stop.load()) progress->setPosition(p++ % 1000);
  });
  for (int i = 0; i < 200; ++i) progress->start(0, 1000 + i, L"Building Ruzev...");
  stop = true;
  worker.join();
  auto snap = progress->snapshot();
  EXPECT_LE(snap.current, 1000u);
  EXPECT_EQ(snap.divisor, 1u);
  progress->end();
}

// The archive's packing worker may already set positions (under the meter's mutex) while the
// user-interface thread starts the meter, so start writes its counting state under that mutex too,
// in both deliverables. Seen from another thread while start reads its clock, the mutex is held.
namespace startprobe {
struct Meter : RhinoProgressCallbackMt {
  using RhinoProgressCallbackMt::RhinoProgressCallbackMt;
  bool mutexFree() {
    if (!mutex.try_lock()) return false;
    mutex.unlock();
    return true;
  }
};
Meter* meter = nullptr;
bool armed = false;
std::optional<bool> freeDuringStart;
std::uint64_t clock() {
  if (armed) {
    armed = false;
    std::thread([] { freeDuringStart = meter->mutexFree(); }).join();
  }
  return 1'000'000'000;
}
}  // namespace startprobe

TEST_F(ProgressFixture, StartSetsUpUnderTheMutexWorkersCountUnder) {
  startprobe::Meter meter(doc, &startprobe::clock);
  startprobe::meter = &meter;
  startprobe::armed = true;
  meter.start(0, 1000, L"Building Ruzev...");
  ASSERT_TRUE(startprobe::freeDuringStart.has_value()) << "start reads its clock";
  EXPECT_FALSE(*startprobe::freeDuringStart);
  EXPECT_TRUE(meter.mutexFree());
  meter.end();
}

// The archive packer's workers may still set positions while the user-interface thread ends the
// meter (a failure ends it on the way out). The ThreadSanitizer run flags an end that does not
// lock.
TEST_F(ProgressFixture, EndWhileAWorkerSetsPositions) {
  auto progress = makeRhinoProgressCallback(doc);
  progress->start(0, 1000, L"Building Ruzev...");
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    std::uint64_t p = 0;
    while (!stop.load()) progress->setPosition(p++ % 1000);
  });
  for (int i = 0; i < 200; ++i) progress->end();
  stop = true;
  worker.join();
  progress->end();
  // Where the meter stands after its end differs per deliverable; it never passes its maximum.
  auto snap = progress->snapshot();
  EXPECT_LE(snap.current, snap.scaledMaximum);
}

// Records the starts and ends a scoped meter makes.
struct StartEndRecorder : ProgressCallback {
  std::vector<std::string> calls;
  void start(std::uint64_t minimum, std::uint64_t maximum, const std::wstring&) override {
    calls.push_back("start " + std::to_string(minimum) + " " + std::to_string(maximum));
  }
  void end() override { calls.push_back("end"); }
  void setPosition(std::uint64_t) override {}
  void step(int) override {}
  bool isCancelled() override { return false; }
  void showPosition(int) override {}
  void refresh() override {}
};

// A scoped meter is ended exactly once when it was started, however its scope is left, and never
// when it was not: an end before the start would draw from a range the meter never had.
TEST(ProgressMeterScope, EndsOnceWhatItStarted) {
  enum class Start { AtOnce, Later, Never };
  const struct {
    const char* name;
    Start start;
    bool endEarly;
    bool leaveByThrowing;
    std::vector<std::string> expected;
  } cases[] = {
      {"started at once, scope left", Start::AtOnce, false, false, {"start 0 7", "end"}},
      {"started at once, scope left by an exception", Start::AtOnce, false, true, {"start 0 7", "end"}},
      {"started later, scope left", Start::Later, false, false, {"start 0 7", "end"}},
      {"started later, scope left by an exception", Start::Later, false, true, {"start 0 7", "end"}},
      {"ended early, not again at the scope's end", Start::AtOnce, true, false, {"start 0 7", "end"}},
      {"ended early, not again on an exception", Start::AtOnce, true, true, {"start 0 7", "end"}},
      {"never started, never ended", Start::Never, false, false, {}},
      {"never started, never ended on an exception", Start::Never, true, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartEndRecorder meter;
    try {
      std::optional<ProgressMeterScope> scope;
      if (c.start == Start::AtOnce) {
        scope.emplace(meter, 7, L"Exporting objects...");
      } else {
        scope.emplace(meter);
      }
      EXPECT_EQ(scope->isShown(), c.start == Start::AtOnce);
      if (c.start == Start::Later) scope->start(7, L"Building Ruzev...");
      if (c.endEarly) {
        scope->end();
        EXPECT_FALSE(scope->isShown());
      }
      if (c.leaveByThrowing) throw std::runtime_error("the work failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(meter.calls, c.expected);
  }
}

}  // namespace
