// Event controls of the RhinoCore stand-in for the host program and tests.
#pragma once

#include <functional>

#include "rhinoSdk.h"

namespace rhinohost {

// Raises an event the stand-in document does not raise by itself (replace, mesh update, view,
// settings, open...) to every registered and enabled event watcher.
void raiseEvent(const std::function<void(CRhinoEventWatcher&)>& event);
// Registered event watchers and idle watchers (enabled or not).
int eventWatcherCount();
int idleWatcherCount();

}  // namespace rhinohost
