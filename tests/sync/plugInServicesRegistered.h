// The plug-in's update prompt, settings dialog and about line registered with the session
// controller, as the plug-in's load registers them: for the controller tests that show them (these
// programs link the plug-in level).
#pragma once

#include "nimbClient.h"
#include "nimbLiveSyncPlugIn.h"
#include "updateCheck.h"

// Registered for the life of the object, with no update reply pending before or after.
class PlugInServicesRegistered {
 public:
  PlugInServicesRegistered() {
    updateReplyText.clear();
    NimbClient::setPlugInServices(&plugInServices());
  }
  ~PlugInServicesRegistered() {
    NimbClient::setPlugInServices(nullptr);
    updateReplyText.clear();
  }
  PlugInServicesRegistered(const PlugInServicesRegistered&) = delete;
  PlugInServicesRegistered& operator=(const PlugInServicesRegistered&) = delete;
};
