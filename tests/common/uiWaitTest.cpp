// The user-interface thread's wait: it comes back after every slice that ended without the work,
// for as long as the work runs, and never after the work is done.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "uiWait.h"

namespace {

// A future that is ready at its n-th wait; records the slices it was asked to wait.
struct ScriptedFuture {
  int readyAt;
  std::vector<std::chrono::milliseconds> waits;
  std::future_status wait_for(std::chrono::milliseconds slice) {
    waits.push_back(slice);
    return static_cast<int>(waits.size()) >= readyAt ? std::future_status::ready : std::future_status::timeout;
  }
};

TEST(UiWait, ComesBackAfterEverySliceUntilTheWorkIsDone) {
  const struct {
    const char* name;
    int readyAt;  // the wait at which the work is done
    int betweens;
  } cases[] = {
      {"done before the first slice ends", 1, 0},
      {"done in the second slice", 2, 1},
      {"done in the tenth slice", 10, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedFuture future{c.readyAt, {}};
    int betweens = 0;
    waitInUiSlices(future, [&] {
      ++betweens;
      // Between two slices the work is still running: the future was not ready at the last wait.
      EXPECT_LT(static_cast<int>(future.waits.size()), c.readyAt);
    });
    EXPECT_EQ(betweens, c.betweens);
    EXPECT_EQ(future.waits, std::vector<std::chrono::milliseconds>(c.readyAt, kUiWaitSlice));
  }
}

// A poll instead of a future: asked with the slice, and the wait ends at its first yes.
TEST(UiWait, UntilAPollAnswersYes) {
  std::vector<std::chrono::milliseconds> asked;
  int betweens = 0;
  waitInUiSlicesUntil(
      [&](std::chrono::milliseconds slice) {
        asked.push_back(slice);
        return asked.size() == 3;
      },
      [&] { ++betweens; });
  EXPECT_EQ(asked, std::vector<std::chrono::milliseconds>(3, kUiWaitSlice));
  EXPECT_EQ(betweens, 2);
}

// Work on another thread: the wait returns once it is done and leaves its result, or its
// exception, to the caller; what the caller does between slices may end the work (as a cancel
// from the meter does).
TEST(UiWait, LeavesTheResultToTheCaller) {
  std::promise<int> promise;
  std::future<int> result = promise.get_future();
  std::thread worker;
  bool started = false;
  waitInUiSlices(result, [&] {
    if (!started) {
      started = true;
      worker = std::thread([&promise] { promise.set_exception(std::make_exception_ptr(std::runtime_error("cut"))); });
    }
  });
  worker.join();
  EXPECT_TRUE(started);
  EXPECT_THROW(result.get(), std::runtime_error);
}

}  // namespace
