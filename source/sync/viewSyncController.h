// View sync: keeps the renderer's camera on the active viewport.
//
// The controller sends the active viewport's camera when asked (sendCameraNow) and, while
// enabled, whenever Rhino reports a view change, at most once per 17 ms: a change that comes
// sooner after the last send is dropped, not deferred. Renderers of 2.7 and later get the entity
// camera, older ones the legacy call (nimbCameraSender.h). The Rhino 7 deliverable watches the
// viewport from a poller thread instead of Rhino's view event (viewSyncWatcher7.cpp; Rhino 8 in
// viewSyncWatcher8.cpp).
//
// Threads: every member is user-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "NimbPlugin.h"
#include "opennurbs.h"

// What view sync reads of the live-sync session at every send: the renderer session and the
// renderer's centimetres per model unit. Both are read again for each send.
class ViewSyncEngine {
 public:
  virtual NimbSession sessionHandle() const = 0;
  virtual float unitScale() const = 0;

 protected:
  ~ViewSyncEngine() = default;
};

// A monotonic clock in nanoseconds.
using SteadyClockNs = std::function<std::int64_t()>;
std::int64_t steadyClockNowNs();

class ViewSyncController {
 public:
  // Drops view changes that come less than this after the last throttled send.
  static constexpr std::int64_t kMinSendIntervalNs = 17'000'000;
  // The mode cell's value before any send: matches no projection mode.
  static constexpr int kNoProjectionMode = 11;

  // Not enabled yet. The throttle counts from now, so a view change within 17 ms of creation is
  // dropped. `engine` must outlive the controller.
  explicit ViewSyncController(ViewSyncEngine& engine, SteadyClockNs clock = steadyClockNowNs);
  ~ViewSyncController();
  ViewSyncController(const ViewSyncController&) = delete;
  ViewSyncController& operator=(const ViewSyncController&) = delete;

  // Starts and stops following view changes.
  void enable();
  void disable();
  // Sends the active viewport's camera once, outside the 17 ms rule and without moving it.
  void sendCameraNow();
  // Sends this viewport's camera the way the renderer's version asks for.
  void sendViewportCamera(const ON_Viewport& viewport);

  // The projection mode sent last (kNoProjectionMode before the first entity send).
  int lastProjectionModeSent() const { return *lastProjectionMode; }

  // The watcher of the deliverable (Rhino's view event, or the Rhino 7 poller), made and
  // destroyed by that deliverable's file.
  struct Watcher;
  struct WatcherDelete {
    void operator()(Watcher* watcher) const;
  };
  using WatcherPtr = std::unique_ptr<Watcher, WatcherDelete>;

 private:
  static WatcherPtr makeWatcher(ViewSyncController& owner, SteadyClockNs clock);

  WatcherPtr watcher;
  std::unique_ptr<int> lastProjectionMode;
  ViewSyncEngine& engine;
};
