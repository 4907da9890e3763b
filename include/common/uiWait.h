// Waiting on the user-interface thread for work that runs elsewhere.
//
// The user-interface thread never runs the work it waits for; it comes back every kUiWaitSlice to
// keep Rhino and the status-bar meter alive (the caller's `between` step), so a long push or
// export never freezes the window.
//
// Thread contract: user-interface thread only.
#pragma once

#include <chrono>
#include <future>
#include <utility>

// How long the user-interface thread waits at a time before it draws and pumps again.
inline constexpr std::chrono::milliseconds kUiWaitSlice{67};

// Waits until `ready(slice)` answers true, calling `between()` after every slice that ended
// without it. `ready` waits at most the slice it is given (a future's wait_for, a poll).
template <typename Ready, typename Between>
void waitInUiSlicesUntil(Ready&& ready, Between&& between) {
  while (!ready(kUiWaitSlice)) between();
}

// Waits until the future (std::future, tf::Future or anything with wait_for) is ready, calling
// `between()` after every slice it was not. The future's result is left for the caller to get.
template <typename Future, typename Between>
void waitInUiSlices(Future& future, Between&& between) {
  waitInUiSlicesUntil(
      [&future](std::chrono::milliseconds slice) { return future.wait_for(slice) == std::future_status::ready; },
      std::forward<Between>(between));
}
