// The push's step timings in the log: a PerfTrace logs
// "NIMB_PERF_TRACE <step> Time elapsed: <seconds>" when its step ends, at the end of its scope or
// earlier through end() (once either way), on the thread that timed the step.
#pragma once

#include <chrono>

#include "nimbLog.h"

class PerfTrace {
 public:
  explicit PerfTrace(const char* step) : step(step), started(std::chrono::steady_clock::now()) {}
  PerfTrace(const PerfTrace&) = delete;
  PerfTrace& operator=(const PerfTrace&) = delete;
  ~PerfTrace() { end(); }

  // Ends the step before the scope does; a later end() logs nothing.
  void end() {
    if (step == nullptr) return;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    NIMB_LOG_INFO_NOLOC("NIMB_PERF_TRACE {} Time elapsed: {}", step, elapsed.count());
    step = nullptr;
  }

 private:
  const char* step;
  std::chrono::steady_clock::time_point started;
};
