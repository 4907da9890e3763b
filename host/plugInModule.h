// The plug-in module as the host loads it: the module opened from its file, its description
// exports read, its application objects started and its plug-in object loaded; at the end the
// plug-in unloaded. The module itself stays mapped until the process ends, as in Rhino, so its
// static objects are destroyed with the process. User-interface thread.
#pragma once

#include <string>

class CRhinoPlugIn;

namespace pluginmodule {

class PlugInModule {
 public:
  // Opens the module (path empty: "../plugin/NimbConv.rhp" beside the host program). False with
  // the loader's message when it cannot be opened.
  bool open(std::string path, std::string& error);
  // Prints the module's description exports, one "Name: value" line each.
  void describe() const;
  // Starts the module's application objects (when there is a display to show a user interface
  // on) and loads the plug-in object the module registered last. False with the message when
  // the module holds no plug-in object or the plug-in refuses to load.
  bool loadPlugIn(std::string& error);
  // Unloads the plug-in and stops the application objects.
  void unloadPlugIn();

 private:
  void* m_module = nullptr;
  CRhinoPlugIn* m_plugIn = nullptr;
};

}  // namespace pluginmodule
