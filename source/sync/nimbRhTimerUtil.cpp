#include "nimbRhTimerUtil.h"

#include <vector>

#include "failureBoundary.h"
#include "uiThread.h"

namespace {

using TimerList = std::vector<std::shared_ptr<NimbRhTimerUtil::WinTimerInfo>>;

// Kills what is left when the list itself goes away at exit: a timer left running would call
// into a module that may no longer be there.
struct TimerListHolder {
  TimerList list;
  ~TimerListHolder() {
    for (const auto& info : list) KillTimer(info->hwnd, info->id);
  }
};

TimerList& timers() {
  // The system's timer table must outlive the list, whose destruction kills what is left in it:
  // touching the table first makes it the older of the two, destroyed after the list.
  static const bool tableFirst = (KillTimer(nullptr, 0), true);
  (void)tableFirst;
  static TimerListHolder holder;
  return holder.list;
}

}  // namespace

bool NimbRhTimerUtil::addTimer(std::shared_ptr<WinTimerInfo> info) {
  requireUiThread(UiOperation::timerAdd);
  if (!info) return false;
  UINT_PTR id = SetTimer(info->hwnd, info->hwnd != nullptr ? info->id : 0, info->elapse, &NimbRhTimerUtil::timerProc);
  if (id == 0) return false;
  if (info->hwnd == nullptr) info->id = id;
  timers().push_back(std::move(info));
  return true;
}

void NimbRhTimerUtil::timerProc(HWND hwnd, UINT, UINT_PTR id, DWORD) {
  requireUiThread(UiOperation::timerFire);
  TimerList& list = timers();
  auto it = list.begin();
  while (it != list.end() && (*it)->id != id) ++it;
  if (it == list.end()) {
    KillTimer(hwnd, id);
    return;
  }
  std::shared_ptr<WinTimerInfo> entry = *it;
  std::function<void()> callback = entry->callback;
  if (!entry->repeat) {
    list.erase(it);
    KillTimer(hwnd, id);
  }
  if (!callback) return;
  // The tick arrives through whichever message loop runs (a modal dialog's, a push's pump); an
  // exception must not unwind through it.
  runGuarded("Timer callback failed", callback);
}

void NimbRhTimerUtil::killAll() {
  requireUiThread(UiOperation::timerKillAll);
  TimerList& list = timers();
  for (const auto& info : list) KillTimer(info->hwnd, info->id);
  list.clear();
  list.shrink_to_fit();
}

std::size_t NimbRhTimerUtil::pendingCount() { return timers().size(); }
