// Runs a function on the user-interface thread when a Win32 timer fires.
//
// Work that must not run inside the notification that asks for it (ending a session from an
// idle notification, the wait after a push) is handed to a timer without a window; the thread's
// message loop dispatches the tick and the callback runs there, after the notification returned.
//
// Thread contract: user-interface thread only (the timer list has no lock, and windowless timers
// belong to the thread that sets them).
#pragma once

#include <functional>
#include <memory>

#include "windows.h"

class NimbRhTimerUtil {
 public:
  struct WinTimerInfo {
    bool repeat = false;  // false: one-shot, removed and killed at its first tick
    UINT_PTR id = 0;      // filled from SetTimer when there is no window
    UINT elapse = 0;      // milliseconds
    std::function<void()> callback;
    HWND hwnd = nullptr;
  };

  // Starts the timer and keeps the entry until its tick (one-shot) or killAll. Answers false,
  // keeping nothing, when the system gives no timer.
  static bool addTimer(std::shared_ptr<WinTimerInfo> info);
  // The TIMERPROC given to SetTimer. A one-shot entry is removed and its timer killed before its
  // callback runs, so the callback may add timers of its own. An id the list does not know is
  // killed. A callback that throws is logged; the exception never reaches the message loop.
  static void timerProc(HWND hwnd, UINT message, UINT_PTR id, DWORD time);
  // Stops every timer and empties the list. The plug-in calls it at unload; the list's own
  // destruction does it as well, so no timer outlives the code it would call.
  static void killAll();
  // Number of timers waiting.
  static std::size_t pendingCount();
};
