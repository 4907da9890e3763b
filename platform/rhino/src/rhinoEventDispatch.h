// Raising events to the registered, enabled watchers (inside the stand-in only).
#pragma once

#include <functional>

#include "rhinoSdk.h"

namespace rhinoevents {

// Calls the function for every registered and enabled watcher, in registration order. A watcher
// unregistered or destroyed by an earlier one during the same event is skipped.
void raise(const std::function<void(CRhinoEventWatcher&)>& event);

}  // namespace rhinoevents
