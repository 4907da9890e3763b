// The plug-in object the host loads. User-interface thread only.
#pragma once

#include "plugInIdentity.h"
#include "rhinoSdk.h"

class PlugInServices;

class CNimbLiveSyncPlugIn : public CRhinoUtilityPlugIn {
 public:
  CNimbLiveSyncPlugIn();
  ~CNimbLiveSyncPlugIn() override = default;

  GUID PlugInID() const override;
  const wchar_t* PlugInName() const override;
  const wchar_t* PlugInVersion() const override;
  BOOL OnLoadPlugIn() override;
  void OnUnloadPlugIn() override;
  plug_in_load_time PlugInLoadTime() override;

  // "<name> <version> (<build date and time>) \n": the line the Version command prints.
  ON_wString aboutText() const;

 private:
  ON_wString version;
};

// The plug-in object once OnLoadPlugIn has run; null before.
CNimbLiveSyncPlugIn* plugInInstance();
// Stores the plug-in object and hands its folder down (setPlugInFolderPath); null clears both.
void setPlugInInstance(CNimbLiveSyncPlugIn* plugIn);

// The update prompt, settings dialog and about line of the plug-in object, as the session
// controller asks for them; OnLoadPlugIn registers them (NimbClient::setPlugInServices).
PlugInServices& plugInServices();

// The build date and time, "Mmm dd yyyy  hh:mm:ss".
const char* plugInBuildDateTime();
