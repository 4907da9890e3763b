// Rhino 8: view sync follows Rhino's view-modified event.
#include "plugInIdentity.h"
#include "rhinoSdk.h"
#include "uiThread.h"
#include "viewSyncController.h"

namespace {

// The active document's active view, or null. Rhino may notify (or a command may ask) while no
// document is active; that sends nothing.
CRhinoView* activeView() {
  CRhinoDoc* doc = RhinoApp().ActiveDoc();
  return doc != nullptr ? doc->ActiveView() : nullptr;
}

}  // namespace

class NimbRhViewModifiedHandlerImpl : public CRhinoOnViewModifiedEvent {
 public:
  NimbRhViewModifiedHandlerImpl(ON_UUID plugInId, SteadyClockNs clock)
      : CRhinoOnViewModifiedEvent(plugInId), clock(std::move(clock)), lastSendNs(this->clock()) {}

  void Notify(const CParameters&) override {
    requireUiThread(UiOperation::viewSyncSend);
    if (clock() - lastSendNs < ViewSyncController::kMinSendIntervalNs) return;
    if (CRhinoView* view = activeView()) owner->sendViewportCamera(view->ActiveViewport().VP());
    // Counted from the end of the send, so a slow send does not let the next change through
    // at once.
    lastSendNs = clock();
  }

  ViewSyncController* owner = nullptr;

 private:
  SteadyClockNs clock;
  std::int64_t lastSendNs;
};

struct ViewSyncController::Watcher {
  Watcher(ON_UUID plugInId, SteadyClockNs clock) : handler(plugInId, std::move(clock)) {}
  NimbRhViewModifiedHandlerImpl handler;
};

ViewSyncController::WatcherPtr ViewSyncController::makeWatcher(ViewSyncController& owner, SteadyClockNs clock) {
  WatcherPtr made(new Watcher(ON_UuidFromString(kPlugInIdText), std::move(clock)));
  made->handler.owner = &owner;
  return made;
}

void ViewSyncController::WatcherDelete::operator()(Watcher* watcher) const { delete watcher; }

ViewSyncController::~ViewSyncController() {
  if (watcher->handler.IsRegistered() && watcher->handler.IsEnabled()) {
    watcher->handler.Enable(false);
    watcher->handler.UnRegister();
  }
}

void ViewSyncController::enable() {
  requireUiThread(UiOperation::viewSyncEnable);
  watcher->handler.Register();
  watcher->handler.Enable(true);
}

void ViewSyncController::disable() {
  requireUiThread(UiOperation::viewSyncEnable);
  watcher->handler.Enable(false);
  watcher->handler.UnRegister();
}

void ViewSyncController::sendCameraNow() {
  requireUiThread(UiOperation::viewSyncSend);
  if (CRhinoView* view = activeView()) sendViewportCamera(view->ActiveViewport().VP());
}
