#pragma once

#include "windows.h"
#include "opennurbs.h"

// Base of every plug-in object. Constructing one registers it with the host, which calls
// OnLoadPlugIn after loading the module and OnUnloadPlugIn when it exits.
class CRhinoPlugIn : public ON_Object {
 public:
  enum plug_in_load_time { load_plug_in_when_needed = 0, load_plug_in_at_startup = 1 };
  enum plug_in_type { utility_plug_in = 1 };

  CRhinoPlugIn();
  ~CRhinoPlugIn() override;

  virtual GUID PlugInID() const = 0;
  virtual const wchar_t* PlugInName() const = 0;
  virtual const wchar_t* PlugInVersion() const = 0;
  virtual BOOL OnLoadPlugIn();
  virtual void OnUnloadPlugIn();
  virtual plug_in_load_time PlugInLoadTime();
  virtual plug_in_type PlugInType() const = 0;

  // The folder of the module file that holds this plug-in object.
  bool GetPlugInFolder(ON_wString& folder) const;
  bool GetPlugInFileName(ON_wString& fileName) const;
};

class CRhinoUtilityPlugIn : public CRhinoPlugIn {
 public:
  plug_in_type PlugInType() const override { return utility_plug_in; }
};
