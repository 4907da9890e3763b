/*
 * Runs a single-threaded message loop: timers keyed by window and id, tasks queued by post or
 * PostMessageW, and idle handlers, all in one Loop guarded by one mutex. A pump round copies the
 * due timers and takes the queued tasks under the lock, then calls them with the lock released, so
 * callbacks may set or kill timers and post more work; work posted during a round waits for the
 * next one. Idle handlers run only from pumpOnce, and only in a round where nothing else ran.
 * nowMs reads an injected clock when one is set, else the steady clock.
 */
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "win32Host.h"
#include "windows.h"

namespace {

// due is the nowMs value at or after which the timer fires. A round that fires it sets due to that
// round's now plus elapse, so lateness is not caught up: elapse 100, due 1000, pumped at 1030
// gives a next due of 1130.
struct Timer {
  HWND window;
  UINT_PTR id;
  UINT elapse;
  TIMERPROC proc;
  std::uint64_t due;
};

struct Loop {
  std::mutex mutex;
  std::vector<Timer> timers;
  std::deque<std::function<void()>> posted;
  // Keyed by the number addIdleHandler returned, so a key stays valid while other handlers come
  // and go; keys only grow, so map order runs handlers in the order they were added.
  std::map<int, std::function<void()>> idle;
  int nextIdleKey = 1;
  UINT_PTR nextTimerId = 1;
  std::function<std::uint64_t()> clock;
  // Only windows listed here accept PostMessageW; setWindowProcedure makes or removes an entry.
  std::map<HWND, win32host::WindowProcedure> windows;
};

Loop& loop() {
  static Loop l;
  return l;
}

}  // namespace

extern "C" UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  win32host::requireUiThread("SetTimer");
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  // Without a window and without an id, Windows hands out a fresh id.
  if (window == nullptr && id == 0) id = l.nextTimerId++;
  std::uint64_t due = win32host::nowMs() + elapseMs;
  // A timer with the same window and id is rearmed in place with the new interval and procedure
  // rather than added twice, which keeps one entry per pair for KillTimer to remove.
  for (auto& t : l.timers) {
    if (t.window == window && t.id == id) {
      t.elapse = elapseMs;
      t.proc = proc;
      t.due = due;
      return id;
    }
  }
  l.timers.push_back(Timer{window, id, elapseMs, proc, due});
  return id;
}

extern "C" BOOL KillTimer(HWND window, UINT_PTR id) {
  win32host::requireUiThread("KillTimer");
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  for (auto it = l.timers.begin(); it != l.timers.end(); ++it) {
    if (it->window == window && it->id == id) {
      l.timers.erase(it);
      return TRUE;
    }
  }
  return FALSE;
}

extern "C" BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  if (window == nullptr || l.windows.count(window) == 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Delivery looks the window up again because it may be unregistered between posting and the
  // pump. The lock is taken afresh since pumpRound runs tasks with it released, and the procedure
  // is called after the lock drops so it may post or register windows itself.
  l.posted.push_back([window, message, wParam, lParam] {
    win32host::WindowProcedure procedure;
    {
      std::lock_guard inner(loop().mutex);
      auto it = loop().windows.find(window);
      if (it == loop().windows.end()) return;  // destroyed before delivery
      procedure = it->second;
    }
    procedure(message, wParam, lParam);
  });
  return TRUE;
}

namespace win32host {

void setWindowProcedure(HWND window, WindowProcedure procedure) {
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  if (procedure) {
    l.windows[window] = std::move(procedure);
  } else {
    l.windows.erase(window);
  }
}

namespace {

bool pumpRound(bool idleWhenNothingRan) {
  auto& l = loop();
  bool ran = false;
  std::vector<Timer> due;
  std::deque<std::function<void()>> tasks;
  {
    std::lock_guard lock(l.mutex);
    std::uint64_t now = nowMs();
    for (auto& t : l.timers) {
      if (t.due <= now) {
        due.push_back(t);
        // An elapse of 0 leaves due at now, so such a timer fires in every round.
        t.due = now + (t.elapse == 0 ? 0 : t.elapse);
      }
    }
    tasks.swap(l.posted);
  }
  for (auto& t : due) {
    // A timer killed by an earlier callback of this round does not fire.
    bool alive = false;
    {
      std::lock_guard lock(l.mutex);
      for (auto& live : l.timers) alive = alive || (live.window == t.window && live.id == t.id);
    }
    if (alive && t.proc != nullptr) {
      t.proc(t.window, WM_TIMER, t.id, static_cast<DWORD>(nowMs()));
      ran = true;
    }
  }
  for (auto& task : tasks) {
    task();
    ran = true;
  }
  // Handlers are copied out so one may add or remove idle handlers without deadlocking on the
  // mutex.
  if (!ran && idleWhenNothingRan) {
    std::vector<std::function<void()>> handlers;
    {
      std::lock_guard lock(l.mutex);
      for (auto& [key, h] : l.idle) handlers.push_back(h);
    }
    for (auto& h : handlers) h();
  }
  return ran;
}

}  // namespace

bool pumpOnce() {
  win32host::requireUiThread("win32host::pumpOnce");
  return pumpRound(true);
}

bool pumpMessages() {
  win32host::requireUiThread("win32host::pumpMessages");
  return pumpRound(false);
}

void post(std::function<void()> task) {
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  l.posted.push_back(std::move(task));
}

int addIdleHandler(std::function<void()> handler) {
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  int key = l.nextIdleKey++;
  l.idle[key] = std::move(handler);
  return key;
}

void removeIdleHandler(int key) {
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  l.idle.erase(key);
}

void setClock(std::function<std::uint64_t()> clock) {
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  l.clock = std::move(clock);
}

std::uint64_t nowMs() {
  auto& l = loop();
  if (l.clock) return l.clock();
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int timerCount() {
  auto& l = loop();
  std::lock_guard lock(l.mutex);
  return static_cast<int>(l.timers.size());
}

}  // namespace win32host
