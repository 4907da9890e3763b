// Event watchers of the RhinoCore stand-in: the registry, dispatch, and idle watchers run from the
// win32 stand-in's loop.
#include <algorithm>
#include <vector>

#include "rhinoEventDispatch.h"
#include "rhinoHostEvents.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace {

// User-interface thread only, as the events themselves.
std::vector<CRhinoEventWatcher*>& eventWatchers() {
  // Never destroyed: plug-in objects with static storage unregister at exit, after this unit's
  // own statics would be gone.
  static auto* watchers = new std::vector<CRhinoEventWatcher*>();
  return *watchers;
}

std::vector<CRhinoIsIdle*>& idleWatchers() {
  static auto* watchers = new std::vector<CRhinoIsIdle*>();  // never destroyed, as above
  return *watchers;
}

template <class T>
bool contains(const std::vector<T*>& v, const T* p) {
  return std::find(v.begin(), v.end(), p) != v.end();
}

}  // namespace

CRhinoEventWatcher::~CRhinoEventWatcher() { UnRegister(); }

void CRhinoEventWatcher::Register() {
  if (m_registered) return;
  win32host::requireUiThread("CRhinoEventWatcher::Register");
  eventWatchers().push_back(this);
  m_registered = true;
}

void CRhinoEventWatcher::UnRegister() {
  // Destroying a watcher that was never registered touches nothing, on any thread.
  if (!m_registered) return;
  win32host::requireUiThread("CRhinoEventWatcher::UnRegister");
  auto& v = eventWatchers();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  m_registered = false;
}

CRhinoIsIdle::~CRhinoIsIdle() { UnRegister(); }

void CRhinoIsIdle::Register() {
  if (m_idleKey != 0) return;
  win32host::requireUiThread("CRhinoIsIdle::Register");
  idleWatchers().push_back(this);
  // The loop copies its handlers before a round, so the handler looks the watcher up again:
  // one unregistered (or destroyed) by an earlier handler of the same round is not called.
  CRhinoIsIdle* self = this;
  m_idleKey = win32host::addIdleHandler([self] {
    if (!contains(idleWatchers(), self) || !self->m_enabled) return;
    CParameters params;
    params.m_idle_count = ++self->m_count;
    self->Notify(params);
  });
}

void CRhinoIsIdle::UnRegister() {
  if (m_idleKey == 0) return;
  win32host::requireUiThread("CRhinoIsIdle::UnRegister");
  win32host::removeIdleHandler(m_idleKey);
  m_idleKey = 0;
  auto& v = idleWatchers();
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

namespace rhinoevents {

void raise(const std::function<void(CRhinoEventWatcher&)>& event) {
  // Every caller checks under its own name first; this catches one that forgot.
  win32host::requireUiThread("CRhinoEventWatcher event");
  const std::vector<CRhinoEventWatcher*> snapshot = eventWatchers();
  for (CRhinoEventWatcher* w : snapshot) {
    if (contains(eventWatchers(), w) && w->IsEnabled()) event(*w);
  }
}

}  // namespace rhinoevents

namespace rhinohost {

void raiseEvent(const std::function<void(CRhinoEventWatcher&)>& event) {
  win32host::requireUiThread("rhinohost::raiseEvent");
  rhinoevents::raise(event);
}
int eventWatcherCount() { return static_cast<int>(eventWatchers().size()); }
int idleWatcherCount() { return static_cast<int>(idleWatchers().size()); }

}  // namespace rhinohost
