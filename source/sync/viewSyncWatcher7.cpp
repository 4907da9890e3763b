// Rhino 7: view sync polls the active viewport from a worker thread and sends its camera when
// the viewport's bounding box changed, pausing 40 ms after each send and a few milliseconds
// after a poll that found nothing to send.
//
// The poller reads Rhino's active view and sends on its own thread, while the user-interface
// thread may send too (sendCameraNow). Every read-and-send of either thread holds sendMutex
// below, so the session and the projection-mode cell are never used by two threads at once.
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "rhinoSdk.h"
#include "uiThread.h"
#include "viewSyncController.h"

namespace {

// The pause after a send: at most 25 cameras a second.
constexpr auto kPauseAfterSend = std::chrono::milliseconds(40);
// The pause after a poll that found no change (or no view). Polling back to back kept a whole
// core busy while the view stood still; a change now waits at most this long before it is sent,
// well inside the time a camera drag takes to show.
constexpr auto kPauseWhenStill = std::chrono::milliseconds(4);

// One lock for every camera send of the process: there is one controller at a time.
std::mutex& sendMutex() {
  static std::mutex m;
  return m;
}

// A copy of the active view's viewport.
bool activeViewport(ON_Viewport& out) {
  CRhinoView* view = RhinoApp().ActiveView();
  if (view == nullptr) return false;
  out = view->ActiveViewport().VP();
  return true;
}

}  // namespace

class NimbRhCameraPoller {
 public:
  explicit NimbRhCameraPoller(ViewSyncController* owner) : owner(owner) {}
  ~NimbRhCameraPoller() { stop(); }
  NimbRhCameraPoller(const NimbRhCameraPoller&) = delete;
  NimbRhCameraPoller& operator=(const NimbRhCameraPoller&) = delete;

  void run() {
    ON_BoundingBox last;  // empty: the first poll always sends
    while (running.load()) {
      if (RhinoApp().ActiveDoc() == nullptr) return;  // ends; running stays set
      bool sent = false;
      {
        std::lock_guard lock(sendMutex());
        ON_Viewport viewport;
        if (activeViewport(viewport)) {
          const ON_BoundingBox box = viewport.BoundingBox();
          if (box != last) {
            owner->sendViewportCamera(viewport);
            last = box;
            sent = true;
          }
        }
      }
      std::this_thread::sleep_for(sent ? kPauseAfterSend : kPauseWhenStill);
    }
  }

  void stop() {
    running.exchange(false);
    if (thread.joinable()) thread.join();
  }

  ViewSyncController* owner;
  std::thread thread;
  std::atomic<bool> running{false};
};

struct ViewSyncController::Watcher {
  explicit Watcher(ViewSyncController* owner) : poller(owner) {}
  NimbRhCameraPoller poller;
};

ViewSyncController::WatcherPtr ViewSyncController::makeWatcher(ViewSyncController& owner, SteadyClockNs) {
  return WatcherPtr(new Watcher(&owner));
}

void ViewSyncController::WatcherDelete::operator()(Watcher* watcher) const { delete watcher; }

ViewSyncController::~ViewSyncController() { watcher->poller.stop(); }

void ViewSyncController::enable() {
  requireUiThread(UiOperation::viewSyncEnable);
  // A thread that ended for want of a document is still attached; assigning over it would end
  // the process, so it is joined first (a running one is stopped the same way).
  watcher->poller.stop();
  watcher->poller.running.exchange(true);
  watcher->poller.thread = std::thread([this] { watcher->poller.run(); });
}

void ViewSyncController::disable() {
  requireUiThread(UiOperation::viewSyncEnable);
  watcher->poller.stop();
}

void ViewSyncController::sendCameraNow() {
  requireUiThread(UiOperation::viewSyncSend);
  std::lock_guard lock(sendMutex());
  ON_Viewport viewport;
  if (!activeViewport(viewport)) return;
  sendViewportCamera(viewport);
}
