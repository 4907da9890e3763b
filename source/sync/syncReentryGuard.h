// Keeps live sync's long operations from running inside one another.
//
// A flush waits for its workers in 67 ms slices and the busy wait runs a modal loop; both pump
// the host's message loop, which runs timers and idle handlers. Without a guard an idle push, a
// deferred stop or the wait after an earlier flush could start in the middle of a flush (and
// destroy the session its workers use) or of a wait. Each flush and wait holds a guard; work that
// must not run inside them is handed to runOutside and runs once the outermost guard is gone.
//
// Threads: user-interface thread only.
#pragma once

#include <functional>

class SyncReentryGuard {
 public:
  SyncReentryGuard();
  // Leaving the outermost guard hands the work queued meanwhile to a 0 ms timer, in queue order,
  // so it runs from the message loop after the guarded operation has returned.
  ~SyncReentryGuard();
  SyncReentryGuard(const SyncReentryGuard&) = delete;
  SyncReentryGuard& operator=(const SyncReentryGuard&) = delete;

  // True while a flush or a wait runs.
  static bool active();
  // Runs `work` now when no flush or wait runs, else queues it for after the outermost one.
  static void runOutside(std::function<void()> work);
  // Number of queued pieces of work (tests).
  static std::size_t queuedCount();
};
