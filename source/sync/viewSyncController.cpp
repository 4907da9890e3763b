#include "viewSyncController.h"

#include <chrono>

#include "nimbCameraSender.h"
#include "nimbClient.h"

std::int64_t steadyClockNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void ViewSyncController::sendViewportCamera(const ON_Viewport& viewport) {
  // Asked at every send: the renderer may be replaced by another version while a session runs.
  if (VersionNumber{2, 7, 0, 0}.rendererAtLeast()) {
    sendCamera(*lastProjectionMode, viewport, engine.sessionHandle(), engine.unitScale());
  } else {
    sendLegacyCamera(viewport, engine.sessionHandle(), engine.unitScale());
  }
}
