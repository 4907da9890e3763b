// The plug-in object the host loads. User-interface thread only.
#pragma once

#include "rhinoSdk.h"

constexpr const char* kPlugInVersion = "1.1.2.0005";
constexpr const char* kRegionTag = "usa";
constexpr const wchar_t* kPlugInName = L"Nimb Zari Rida for Rhino";
constexpr const wchar_t* kPlugInIdText = L"5c0a7f3e-2d4b-4c9e-9a61-8e2f1b7d3a40";
constexpr const wchar_t* kNamedMutex = L"Nimb ZariRida for Rhino";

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
void setPlugInInstance(CNimbLiveSyncPlugIn* plugIn);

// The build date and time, "Mmm dd yyyy  hh:mm:ss".
const char* plugInBuildDateTime();
