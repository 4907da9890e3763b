// The task-graph library: ordering, modules, worker limits, exceptions, cancellation and the
// thread guarantees the push relies on. Every case runs with 1, 2 and N workers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "nimbTaskflow.h"

using namespace std::chrono_literals;

namespace {

// A one-shot gate. `wait` gives up after a long guard so a broken executor fails the test
// instead of hanging it.
class Gate {
 public:
  // The flag is set under the lock and the notify comes after the lock is released. Setting it
  // under the lock stops a waiter from checking the flag, missing the change and then sleeping
  // through the notify.
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }
  // Returns true once the gate is open, or false after 30 s. Callers turn false into a failed
  // expectation instead of a hang. Opening before anyone waits is fine, since the predicate is
  // checked before sleeping.
  bool wait() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 30s, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// The order in which task bodies ran.
class Trace {
 public:
  void add(int id) {
    std::lock_guard lock(mutex_);
    order_.push_back(id);
  }
  // Returns a copy taken under the lock, so callers can search it while tasks keep adding.
  std::vector<int> order() {
    std::lock_guard lock(mutex_);
    return order_;
  }
  // The index of the first entry equal to id, or -1 if that body never ran.
  std::ptrdiff_t position(int id) {
    auto o = order();
    auto it = std::find(o.begin(), o.end(), id);
    return it == o.end() ? -1 : it - o.begin();
  }

 private:
  std::mutex mutex_;
  std::vector<int> order_;
};

// Set while a body runs on this thread: a second body starting on the same thread before the
// first returned would find it set.
thread_local bool inBody = false;

// Counts an overlap when a body starts on a thread whose flag is still set. The destructor clears
// the flag when the body returns, even by an exception.
struct BodyGuard {
  std::atomic<int>& overlaps;
  explicit BodyGuard(std::atomic<int>& o) : overlaps(o) {
    if (inBody) ++overlaps;
    inBody = true;
  }
  ~BodyGuard() { inBody = false; }
};

// At least four, so the N case differs from the 1 and 2 cases even where hardware_concurrency is
// small or reports 0.
std::size_t manyWorkers() { return std::max<std::size_t>(4, std::thread::hardware_concurrency()); }

// Waits as the user-interface thread does: in 67 ms slices until the run is over.
void waitInSlices(tf::Future<void>& future) {
  while (future.wait_for(67ms) == std::future_status::timeout) {
  }
}

class TaskflowTest : public ::testing::TestWithParam<std::size_t> {
 protected:
  // A new executor is built for each test, with 1, 2 or N workers as the parameter gives.
  tf::Executor executor{GetParam()};
};

TEST_P(TaskflowTest, ChainRunsInOrder) {
  Trace trace;
  tf::Taskflow graph;
  tf::Task previous;
  for (int i = 0; i < 200; ++i) {
    tf::Task task = graph.emplace([&trace, i] { trace.add(i); });
    // previous is empty only on the first pass, so each task after the first gets exactly one
    // predecessor, the task before it.
    if (!previous.empty()) previous.precede(task);
    previous = task;
  }
  executor.run(graph).get();
  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i) expected[i] = i;
  EXPECT_EQ(trace.order(), expected);
}

TEST_P(TaskflowTest, DiamondsKeepTheirOrder) {
  Trace trace;
  tf::Taskflow graph;
  constexpr int kDiamonds = 50;
  for (int d = 0; d < kDiamonds; ++d) {
    auto top = graph.emplace([&trace, d] { trace.add(d * 4); });
    auto left = graph.emplace([&trace, d] { trace.add(d * 4 + 1); });
    auto right = graph.emplace([&trace, d] { trace.add(d * 4 + 2); });
    auto bottom = graph.emplace([&trace, d] { trace.add(d * 4 + 3); });
    top.precede(left, right);
    // Each diamond is independent of the others, so only the order within a diamond is checked:
    // top before both sides, both sides before bottom.
    bottom.succeed(left, right);
  }
  executor.run(graph).get();
  // All 200 bodies must have run before positions are compared, since a missing id would give -1
  // and could pass EXPECT_LT.
  ASSERT_EQ(trace.order().size(), 4u * kDiamonds);
  for (int d = 0; d < kDiamonds; ++d) {
    EXPECT_LT(trace.position(d * 4), trace.position(d * 4 + 1));
    EXPECT_LT(trace.position(d * 4), trace.position(d * 4 + 2));
    EXPECT_LT(trace.position(d * 4 + 1), trace.position(d * 4 + 3));
    EXPECT_LT(trace.position(d * 4 + 2), trace.position(d * 4 + 3));
  }
}

TEST_P(TaskflowTest, RunsExactlyWorkerCountTasksAtOnce) {
  const std::size_t n = executor.num_workers();
  ASSERT_EQ(n, GetParam());
  std::atomic<std::size_t> running{0}, highest{0};
  std::atomic<bool> timedOut{false};
  Gate allBusy;
  tf::Taskflow graph;
  // 4n tasks for n workers. Each task counts itself in, raises highest to its count, and waits on
  // the gate, which opens when n run together. If n never run at once every wait times out; if
  // more did, highest would end above n.
  for (std::size_t i = 0; i < 4 * n; ++i) {
    graph.emplace([&] {
      std::size_t now = ++running;
      std::size_t seen = highest.load();
      // compare_exchange_weak reloads seen on failure, so the loop ends once highest is at least
      // now.
      while (now > seen && !highest.compare_exchange_weak(seen, now)) {
      }
      // The first n tasks hold their workers until all n are busy at once.
      if (now == n) allBusy.open();
      if (!allBusy.wait()) timedOut = true;
      --running;
    });
  }
  executor.run(graph).get();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(highest.load(), n);
}

TEST_P(TaskflowTest, EveryTaskOfASmallRunGetsAWorkerOfItsOwn) {
  // Fewer ready tasks than sleeping workers wake only as many workers as there are tasks; each
  // task must still find one, whether the run queues them (from outside the workers) or a module
  // does (from inside). Each task waits for the others to be running, so a task left without a
  // worker ends the wait with a time-out.
  const std::size_t n = executor.num_workers();
  // Every count from 1 to n is tried, both as tasks queued by run and as tasks queued from inside
  // a module.
  for (std::size_t k = 1; k <= n; ++k) {
    for (bool inModule : {false, true}) {
      SCOPED_TRACE(::testing::Message() << k << " tasks" << (inModule ? " in a module" : ""));
      // Let the workers of the previous round fall asleep.
      std::this_thread::sleep_for(2ms);
      std::atomic<std::size_t> running{0};
      std::atomic<bool> timedOut{false};
      Gate allRunning;
      tf::Taskflow tasks;
      for (std::size_t i = 0; i < k; ++i) {
        tasks.emplace([&] {
          if (++running == k) allRunning.open();
          if (!allRunning.wait()) timedOut = true;
        });
      }
      tf::Taskflow outer;
      outer.composed_of(tasks);
      // The same tasks graph is run either directly or through outer, which holds only the module.
      executor.run(inModule ? outer : tasks).get();
      EXPECT_FALSE(timedOut);
    }
  }
}

// Three levels of modules. The tasks after each module must see everything inside it finished, and
// no two bodies may overlap on one thread.
TEST_P(TaskflowTest, NestedModulesFinishBeforeTheirSuccessors) {
  std::atomic<int> done{0}, overlaps{0};
  auto work = [&] {
    BodyGuard guard(overlaps);
    std::this_thread::yield();
    ++done;
  };
  std::atomic<int> innerDone{0};
  tf::Taskflow inner, middle, top;
  for (int i = 0; i < 20; ++i) {
    inner.emplace([&] {
      work();
      ++innerDone;
    });
  }
  auto innerModule = middle.composed_of(inner);
  auto afterInner = middle.emplace([&] {
    BodyGuard guard(overlaps);
    EXPECT_EQ(innerDone.load(), 20);
    ++done;
  });
  innerModule.precede(afterInner);
  for (int i = 0; i < 10; ++i) middle.emplace(work);

  int seenByFirst = -1, seenBySecond = -1;
  auto before = top.emplace(work);
  auto middleModule = top.composed_of(middle);
  auto first = top.emplace([&] { seenByFirst = done.load(); });
  auto second = top.emplace([&] { seenBySecond = done.load(); });
  before.precede(middleModule);
  middleModule.precede(first, second);

  auto future = executor.run(top);
  waitInSlices(future);
  future.get();
  // 32 bodies finish before first and second run: before 1, the inner tasks 20, afterInner 1, and
  // the middle graph's own 10.
  EXPECT_EQ(seenByFirst, 32);
  EXPECT_EQ(seenBySecond, 32);
  EXPECT_EQ(overlaps.load(), 0);
}

// One blocking task per worker keeps every worker busy, so the empty run must be made ready
// without any worker.
TEST_P(TaskflowTest, EmptyGraphCompletesAtOnceEvenWhenEveryWorkerIsBusy) {
  Gate release;
  tf::Taskflow busy;
  for (std::size_t i = 0; i < executor.num_workers(); ++i) busy.emplace([&] { release.wait(); });
  auto busyRun = executor.run(busy);

  tf::Taskflow empty;
  auto future = executor.run(empty);
  EXPECT_EQ(future.wait_for(0ms), std::future_status::ready);
  EXPECT_NO_THROW(future.get());

  release.open();
  busyRun.get();
}

TEST_P(TaskflowTest, EmptyModulesAndPlaceholdersOrderTheirNeighbours) {
  Trace trace;
  tf::Taskflow nothing, graph;
  auto a = graph.emplace([&] { trace.add(1); });
  auto module = graph.composed_of(nothing);
  auto gap = graph.placeholder();
  auto b = graph.emplace([&] { trace.add(2); });
  a.precede(module);
  module.precede(gap);
  gap.precede(b);
  EXPECT_TRUE(gap.is_placeholder());
  executor.run(graph).get();
  // The empty module and the placeholder run no body but still pass on the order, so 1 comes
  // before 2.
  EXPECT_EQ(trace.order(), (std::vector<int>{1, 2}));
}

TEST_P(TaskflowTest, FirstExceptionReachesGetAndLaterTasksAreSkipped) {
  std::atomic<int> ran{0};
  tf::Taskflow laterModuleGraph;
  laterModuleGraph.emplace([&] { ++ran; });
  tf::Taskflow graph;
  auto before = graph.emplace([&] { ++ran; });
  auto thrower = graph.emplace([] { throw std::runtime_error("mesh failed"); });
  auto after = graph.emplace([&] { ++ran; });
  auto laterModule = graph.composed_of(laterModuleGraph);
  before.precede(thrower);
  thrower.precede(after, laterModule);

  auto future = executor.run(graph);
  waitInSlices(future);
  try {
    future.get();
    FAIL() << "the exception was lost";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "mesh failed");
  }
  // Only before ran. after and laterModule both follow the thrower, so they were skipped.
  EXPECT_EQ(ran.load(), 1);

  // The executor stays usable after a failed run.
  tf::Taskflow next;
  next.emplace([&] { ++ran; });
  executor.run(next).get();
  EXPECT_EQ(ran.load(), 2);
}

TEST_P(TaskflowTest, RunningTasksFinishWhenAnotherThrows) {
  if (executor.num_workers() < 2) GTEST_SKIP() << "needs two tasks running at once";
  Gate started, thrown;
  std::atomic<bool> finished{false};
  tf::Taskflow graph;
  graph.emplace([&] {
    started.open();
    thrown.wait();
    finished = true;
  });
  graph.emplace([&] {
    started.wait();
    thrown.open();
    throw std::logic_error("broken");
  });
  auto future = executor.run(graph);
  // get waits for the task that was already running, so finished is set by the time the exception
  // comes out.
  EXPECT_THROW(future.get(), std::logic_error);
  EXPECT_TRUE(finished.load());
}

// A chain of 50 tasks, each followed by a 50-task module: 2,550 bodies, none of which may run on
// this thread or outside a worker.
TEST_P(TaskflowTest, NoTaskBodyRunsOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  std::atomic<int> onCaller{0}, notWorker{0}, overlaps{0};
  auto body = [&] {
    BodyGuard guard(overlaps);
    if (std::this_thread::get_id() == caller) ++onCaller;
    if (executor.this_worker_id() < 0) ++notWorker;
  };
  tf::Taskflow inner, graph;
  for (int i = 0; i < 50; ++i) inner.emplace(body);
  tf::Task previous;
  for (int i = 0; i < 50; ++i) {
    auto task = graph.emplace(body);
    auto module = graph.composed_of(inner);
    task.precede(module);
    if (!previous.empty()) previous.precede(task);
    previous = module;
  }
  auto future = executor.run(graph);
  waitInSlices(future);
  future.get();
  EXPECT_EQ(onCaller.load(), 0);
  EXPECT_EQ(notWorker.load(), 0);
  EXPECT_EQ(overlaps.load(), 0);
  // Called from outside the executor's workers, this_worker_id gives -1.
  EXPECT_EQ(executor.this_worker_id(), -1);
}

TEST_P(TaskflowTest, WaitForTimesOutWhileATaskWorks) {
  Gate release;
  tf::Taskflow graph;
  graph.emplace([&] { release.wait(); });
  auto future = executor.run(graph);
  EXPECT_EQ(future.wait_for(67ms), std::future_status::timeout);
  release.open();
  waitInSlices(future);
  EXPECT_NO_THROW(future.get());
}

TEST_P(TaskflowTest, CancelSkipsTasksNotYetStarted) {
  Gate started, release;
  std::atomic<int> later{0};
  tf::Taskflow graph;
  auto first = graph.emplace([&] {
    started.open();
    release.wait();
  });
  for (int i = 0; i < 5; ++i) first.precede(graph.emplace([&] { ++later; }));
  auto future = executor.run(graph);
  ASSERT_TRUE(started.wait());
  // The first cancel succeeds while the first task is still blocked. The five tasks after it never
  // start, and get neither throws nor waits for them.
  EXPECT_TRUE(future.cancel());
  release.open();
  EXPECT_NO_THROW(future.get());
  EXPECT_EQ(later.load(), 0);
  // A second cancel on the same run returns false.
  EXPECT_FALSE(future.cancel());
}

TEST_P(TaskflowTest, RunsFromSeveralThreadsAndReusesTheExecutor) {
  std::atomic<int> count{0};
  tf::Taskflow graph;
  auto a = graph.emplace([&] { ++count; });
  auto b = graph.emplace([&] { ++count; });
  a.precede(b);
  // The same two-task graph run 20 times, 40 bodies in all.
  for (int i = 0; i < 20; ++i) executor.run(graph).get();
  EXPECT_EQ(count.load(), 40);

  // Each thread runs its own graph; run itself may be called from any thread.
  std::vector<std::thread> callers;
  // unique_ptr keeps each graph at one address whatever the vector does while it grows.
  std::vector<std::unique_ptr<tf::Taskflow>> graphs;
  for (int t = 0; t < 4; ++t) {
    graphs.push_back(std::make_unique<tf::Taskflow>());
    for (int i = 0; i < 10; ++i) graphs.back()->emplace([&] { ++count; });
  }
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&, t] {
      for (int r = 0; r < 5; ++r) executor.run(*graphs[t]).get();
    });
  }
  for (auto& c : callers) c.join();
  // 40 from the repeated runs plus 4 threads × 5 runs × 10 tasks = 200, 240 in all.
  EXPECT_EQ(count.load(), 40 + 4 * 5 * 10);
}

TEST_P(TaskflowTest, DestructorWaitsForRunsAndJoins) {
  auto executorPtr = std::make_unique<tf::Executor>(GetParam());
  Gate release;
  std::atomic<bool> finished{false};
  tf::Taskflow graph;
  graph.emplace([&] {
    release.wait();
    finished = true;
  });
  auto future = executorPtr->run(graph);
  std::thread opener([&] {
    std::this_thread::sleep_for(10ms);
    release.open();
  });
  // reset must block until the task, released after 10 ms, has finished, and must leave its future
  // ready.
  executorPtr.reset();
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(future.wait_for(0ms), std::future_status::ready);
  opener.join();
}

// Names the instances W1, W2 and W followed by the worker count.
INSTANTIATE_TEST_SUITE_P(Workers, TaskflowTest, ::testing::Values(std::size_t{1}, std::size_t{2}, manyWorkers()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return "W" + std::to_string(info.param);
                         });

TEST(TaskflowContract, ZeroWorkersMeansOne) {
  tf::Executor executor(0);
  EXPECT_EQ(executor.num_workers(), 1u);
}

// Linking tasks of two graphs, linking to an empty task and composing a graph of itself each throw
// invalid_argument. The refused precede adds no successor.
TEST(TaskflowContract, MisuseIsRefused) {
  tf::Taskflow a, b;
  auto ta = a.emplace([] {});
  auto tb = b.emplace([] {});
  EXPECT_THROW(ta.precede(tb), std::invalid_argument);
  EXPECT_THROW(ta.precede(tf::Task{}), std::invalid_argument);
  EXPECT_THROW(a.composed_of(a), std::invalid_argument);
  EXPECT_EQ(ta.num_successors(), 0u);
}

// The exception of a run whose future was dropped unread must not disturb the executor: after
// wait_for_all a new run still completes.
TEST(TaskflowContract, FutureDroppedUnreadLosesNothingElse) {
  tf::Executor executor(2);
  tf::Taskflow graph;
  graph.emplace([] { throw std::runtime_error("unread"); });
  { auto dropped = executor.run(graph); }
  executor.wait_for_all();
  std::atomic<int> ran{0};
  tf::Taskflow next;
  next.emplace([&] { ++ran; });
  executor.run(next).get();
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
