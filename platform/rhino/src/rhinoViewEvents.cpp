// The registry of view-modified watchers and the host's way of raising the event.
#include <algorithm>
#include <vector>

#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "win32Host.h"

namespace {

// User-interface thread only, as in Rhino.
std::vector<CRhinoOnViewModifiedEvent*>& watchers() {
  static auto* list = new std::vector<CRhinoOnViewModifiedEvent*>();
  return *list;
}

}  // namespace

CRhinoOnViewModifiedEvent::CRhinoOnViewModifiedEvent(ON_UUID plugInId) : m_plugInId(plugInId) {}

CRhinoOnViewModifiedEvent::~CRhinoOnViewModifiedEvent() { UnRegister(); }

bool CRhinoOnViewModifiedEvent::Register() {
  if (m_registered) return false;
  win32host::requireUiThread("CRhinoOnViewModifiedEvent::Register");
  watchers().push_back(this);
  m_registered = true;
  return true;
}

bool CRhinoOnViewModifiedEvent::UnRegister() {
  if (!m_registered) return false;
  win32host::requireUiThread("CRhinoOnViewModifiedEvent::UnRegister");
  auto& list = watchers();
  list.erase(std::remove(list.begin(), list.end(), this), list.end());
  m_registered = false;
  return true;
}

namespace rhinohost {

int fireViewModified(CRhinoView* view) {
  win32host::requireUiThread("rhinohost::fireViewModified");
  CRhinoOnViewModifiedEvent::CParameters params;
  params.m_view = view;
  // A watcher may unregister itself (or others) from Notify: walk a copy, skip the ones gone.
  const std::vector<CRhinoOnViewModifiedEvent*> snapshot = watchers();
  int notified = 0;
  for (CRhinoOnViewModifiedEvent* w : snapshot) {
    auto& live = watchers();
    if (std::find(live.begin(), live.end(), w) == live.end() || !w->IsEnabled()) continue;
    w->Notify(params);
    ++notified;
  }
  return notified;
}

int moveCamera(CRhinoView* view, const ON_Viewport& camera) {
  win32host::requireUiThread("rhinohost::moveCamera");
  if (view == nullptr) return 0;
  view->ActiveViewport().SetVP(camera, true);
  return fireViewModified(view);
}

int viewModifiedWatcherCount() { return static_cast<int>(watchers().size()); }

}  // namespace rhinohost
