/*
 * Supplies the default monotonic clock, the controller's constructor and the per-send choice
 * between the entity camera call and the legacy one. The watcher and the enable, disable and
 * send-now members come from each deliverable's watcher file.
 */
#include "viewSyncController.h"

#include <chrono>
#include <utility>

#include "nimbCameraSender.h"
#include "nimbClient.h"

std::int64_t steadyClockNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Members are built in declaration order, so makeWatcher gets *this before the engine reference is
// bound; the shown watchers only keep the owner pointer at that point.
ViewSyncController::ViewSyncController(ViewSyncEngine& engine, SteadyClockNs clock)
    : watcher(makeWatcher(*this, std::move(clock))),
      lastProjectionMode(std::make_unique<int>(kNoProjectionMode)),
      engine(engine) {}

void ViewSyncController::sendViewportCamera(const ON_Viewport& viewport) {
  // Asked at every send: the renderer may be replaced by another version while a session runs.
  if (VersionNumber{2, 7, 0, 0}.rendererAtLeast()) {
    sendCamera(*lastProjectionMode, viewport, engine.sessionHandle(), engine.unitScale());
  } else {
    sendLegacyCamera(viewport, engine.sessionHandle(), engine.unitScale());
  }
}
