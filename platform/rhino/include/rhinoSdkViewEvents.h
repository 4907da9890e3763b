// View-modified events: a watcher that Rhino notifies after a view's camera or size changed.
// Register/UnRegister/Enable and Notify run on the user-interface thread only.
#pragma once

#include "opennurbs.h"

class CRhinoView;

class CRhinoOnViewModifiedEvent {
 public:
  class CParameters {
   public:
    CRhinoView* m_view = nullptr;  // the view that changed
  };

  explicit CRhinoOnViewModifiedEvent(ON_UUID plugInId);
  // Unregisters a watcher that is still registered.
  virtual ~CRhinoOnViewModifiedEvent();
  CRhinoOnViewModifiedEvent(const CRhinoOnViewModifiedEvent&) = delete;
  CRhinoOnViewModifiedEvent& operator=(const CRhinoOnViewModifiedEvent&) = delete;

  // Called after a view changed, while the watcher is registered and enabled.
  virtual void Notify(const CParameters& params) = 0;

  bool Register();
  bool UnRegister();
  bool IsRegistered() const { return m_registered; }
  void Enable(bool enable) { m_enabled = enable; }
  bool IsEnabled() const { return m_enabled; }
  ON_UUID PlugInId() const { return m_plugInId; }

 private:
  ON_UUID m_plugInId;
  bool m_registered = false;
  bool m_enabled = false;
};
