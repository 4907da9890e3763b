/*
 * Supplies the progress callbacks' default steady clock in nanoseconds and builds the thread-safe
 * document meter, owned by the caller.
 */
#include "progressCallback.h"

std::uint64_t progressClockNow() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::unique_ptr<RhinoProgressCallbackMt> makeRhinoProgressCallback(CRhinoDoc* doc) {
  return std::make_unique<RhinoProgressCallbackMt>(doc);
}
