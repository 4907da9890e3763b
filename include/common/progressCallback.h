// Progress reporting on the status-bar progress meter.
//
// Totals may exceed what the meter takes, so the Rhino 8 deliverable scales them down to at most
// 0xFFFF meter steps (divisor = maximum / 0xFFFF + 1) and carries step remainders so that no
// step is lost. The Rhino 7 deliverable draws on the application's meter in the caller's own
// units (the divisor stays 1) and never pumps messages. The drawing is per deliverable
// (rhinoProgressMeter8.cpp / rhinoProgressMeter7.cpp).
//
// Two variants, chosen by the mutex type:
// - RhinoProgressCallbackGeneric<spdlog::details::null_mutex>: user-interface thread only;
//   step() draws at once, setPosition() draws at most once per user-interface wait slice
//   (kUiWaitSlice, and always at the end).
// - RhinoProgressCallbackGeneric<std::mutex>: step() and setPosition() may be called from any
//   thread (task workers) and only count, under the mutex; start(), end(), refresh() and
//   showPosition() belong to the user-interface thread, which draws by calling refresh()
//   between its waits. No Rhino call is ever made under the mutex.
//
// Calling order: start once; any number of step/setPosition; refresh to draw; end once.
// Destroying the object without end leaves the meter shown: ProgressMeterScope ends it.
#pragma once

#include <spdlog/details/null_mutex.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>

#include "uiWait.h"

class CRhinoDoc;

class ProgressCallback {
 public:
  virtual ~ProgressCallback() = default;
  // Shows the meter for the range [minimum, maximum] (caller units) with the label.
  virtual void start(std::uint64_t minimum, std::uint64_t maximum, const std::wstring& label) = 0;
  // Moves the meter to its end (Rhino 8) and removes it.
  virtual void end() = 0;
  // Sets the position, in caller units.
  virtual void setPosition(std::uint64_t position) = 0;
  // Advances by count caller units.
  virtual void step(int count) = 0;
  // Never reports a cancel: the meter has no cancel button.
  virtual bool isCancelled() = 0;
  // Draws the position, in meter steps.
  virtual void showPosition(int position) = 0;
  // Draws the current position.
  virtual void refresh() = 0;
};

// Monotonic time in nanoseconds; the default clock of the progress callbacks.
std::uint64_t progressClockNow();
using ProgressClock = std::uint64_t (*)();

template <class Mutex>
class ProgressCallbackLargeNumber : public ProgressCallback {
 public:
  static constexpr bool kThreadSafe = std::is_same_v<Mutex, std::mutex>;
  // Throttle of the single-threaded setPosition: draw when this many whole milliseconds passed,
  // as often as a waiting user-interface thread comes back to draw.
  static constexpr std::uint64_t kDrawIntervalMs = static_cast<std::uint64_t>(kUiWaitSlice.count());

  explicit ProgressCallbackLargeNumber(ProgressClock clock = &progressClockNow) : clock_(clock), stamp(clock()) {}

  void start(std::uint64_t minimumValue, std::uint64_t maximum, const std::wstring&) override {
    // Under the mutex: a worker may already be counting when start is called (the archive
    // compression starts its meter from the task's callback).
    std::lock_guard lock(mutex);
    stamp = clock_();
    minimum = minimumValue;
    current = minimumValue;
    divisor = maximum / maxSteps + 1;
    scaledMaximum = maximum / divisor;
  }

  void end() override {}

  void setPosition(std::uint64_t position) override {
    if constexpr (kThreadSafe) {
      std::lock_guard lock(mutex);
      current = position / divisor;
    } else {
      // The final position is compared in meter units, so that it is drawn at once whatever
      // the divisor; other positions are drawn at most once per wait slice.
      std::uint64_t now = clock_();
      std::uint64_t elapsedMs = (now - stamp) / 1000000;
      if (elapsedMs >= kDrawIntervalMs || position / divisor >= scaledMaximum) {
        current = position / divisor;
        stamp = now;
        refresh();
      }
    }
  }

  void step(int count) override {
    {
      std::lock_guard lock(mutex);
      // The remainder is kept as a 32-bit signed value; the sum is widened with its sign.
      std::int64_t sum = static_cast<std::int32_t>(static_cast<std::int32_t>(remainder) + count);
      std::uint64_t wide = static_cast<std::uint64_t>(sum);
      if (wide < divisor) {
        remainder = wide;
      } else {
        current += static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(wide / divisor)));
        remainder = wide % divisor;
        if (current > scaledMaximum) current = scaledMaximum;
      }
    }
    if constexpr (!kThreadSafe) refresh();
  }

  bool isCancelled() override { return false; }
  void refresh() override {}

  // Counting state, for tests and the drawing subclass. Read under the mutex in the
  // thread-safe variant.
  struct Snapshot {
    std::uint64_t minimum, scaledMaximum, current, divisor, remainder;
  };
  Snapshot snapshot() {
    std::lock_guard lock(mutex);
    return Snapshot{minimum, scaledMaximum, current, divisor, remainder};
  }

 protected:
  ProgressClock clock_;
  std::uint64_t stamp;  // clock time of the last drawing or start
  Mutex mutex;
  std::uint64_t minimum = 0;
  std::uint64_t scaledMaximum = 0;  // meter steps
  std::uint64_t current = 0;        // meter steps
  std::uint64_t divisor = 1;        // caller units per meter step
  std::uint64_t remainder = 0;      // caller units not yet a meter step
  std::uint64_t maxSteps = 0xFFFF;
};

// Draws on Rhino's status bar: the document's meter in the Rhino 8 deliverable, the
// application's in the Rhino 7 deliverable (start, end and showPosition differ per deliverable).
template <class Mutex>
class RhinoProgressCallbackGeneric : public ProgressCallbackLargeNumber<Mutex> {
 public:
  explicit RhinoProgressCallbackGeneric(CRhinoDoc* doc, ProgressClock clock = &progressClockNow)
      : ProgressCallbackLargeNumber<Mutex>(clock), document(doc) {}

  void start(std::uint64_t minimum, std::uint64_t maximum, const std::wstring& label) override;
  void end() override;
  void showPosition(int position) override;

  void refresh() override {
    int position;
    {
      std::lock_guard lock(this->mutex);
      position = static_cast<int>(static_cast<std::uint32_t>(this->current));
    }
    showPosition(position);
  }

 protected:
  CRhinoDoc* document;  // not owned
};

extern template class RhinoProgressCallbackGeneric<spdlog::details::null_mutex>;
extern template class RhinoProgressCallbackGeneric<std::mutex>;

using RhinoProgressCallback = RhinoProgressCallbackGeneric<spdlog::details::null_mutex>;
using RhinoProgressCallbackMt = RhinoProgressCallbackGeneric<std::mutex>;

// The thread-safe variant on the document's meter; the caller owns it.
std::unique_ptr<RhinoProgressCallbackMt> makeRhinoProgressCallback(CRhinoDoc* doc);

// A meter shown from its start until end() or the end of the scope, however the scope ends; a
// meter that was never started is never ended (it would draw from a range it never had), and
// one is never ended twice. The meter must outlive the scope unless end() was called.
// User-interface thread, like the meter's start and end.
class ProgressMeterScope {
 public:
  // Not started yet: start() when the total is known.
  explicit ProgressMeterScope(ProgressCallback& meter) : meter(meter) {}
  // Starts at once over [0, maximum].
  ProgressMeterScope(ProgressCallback& meter, std::uint64_t maximum, const std::wstring& label) : meter(meter) {
    start(maximum, label);
  }
  ~ProgressMeterScope() { end(); }
  ProgressMeterScope(const ProgressMeterScope&) = delete;
  ProgressMeterScope& operator=(const ProgressMeterScope&) = delete;

  void start(std::uint64_t maximum, const std::wstring& label) {
    meter.start(0, maximum, label);
    shown = true;
  }
  // Ends the meter now, if it is shown.
  void end() {
    if (!shown) return;
    shown = false;
    meter.end();
  }
  bool isShown() const { return shown; }

 private:
  ProgressCallback& meter;
  bool shown = false;
};
