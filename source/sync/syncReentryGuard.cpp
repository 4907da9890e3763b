/*
 * Counts nested guards in a file-level depth and keeps work deferred meanwhile in a function-local
 * static queue. The destructor of the outermost guard moves the queue into a one-shot 0 ms timer
 * callback, or runs it at once when no timer is added.
 */
#include "syncReentryGuard.h"

#include <memory>
#include <vector>

#include "failureBoundary.h"
#include "nimbLog.h"
#include "nimbRhTimerUtil.h"

namespace {

int depth = 0;
std::vector<std::function<void()>>& queued() {
  static std::vector<std::function<void()>> work;
  return work;
}

void runQueued(std::vector<std::function<void()>> work) {
  // Each piece goes through runOutside again, so if a guard is active when the timer fires the
  // piece is queued once more rather than run inside it.
  for (auto& piece : work) {
    // One failing piece must not keep the others from running.
    runGuarded("Deferred live-sync work failed", [&piece] { SyncReentryGuard::runOutside(std::move(piece)); });
  }
}

}  // namespace

SyncReentryGuard::SyncReentryGuard() { ++depth; }

SyncReentryGuard::~SyncReentryGuard() {
  // Inner guards only lower the depth; the queue is handed over once depth reaches 0.
  if (--depth > 0 || queued().empty()) return;
  auto info = std::make_shared<NimbRhTimerUtil::WinTimerInfo>();
  info->repeat = false;
  info->elapse = 0;
  info->callback = [work = std::move(queued())]() mutable { runQueued(std::move(work)); };
  // The vector was moved from and its contents are then unspecified, so it is cleared explicitly.
  queued().clear();
  if (!NimbRhTimerUtil::addTimer(info)) {
    // No timer to be had: the work still must not be lost.
    NIMB_LOG_WARN("No timer for deferred live-sync work; running it now");
    info->callback();
  }
}

bool SyncReentryGuard::active() { return depth > 0; }

void SyncReentryGuard::runOutside(std::function<void()> work) {
  if (!work) return;
  if (depth > 0) {
    queued().push_back(std::move(work));
    return;
  }
  work();
}

std::size_t SyncReentryGuard::queuedCount() { return queued().size(); }
