// Controls of the RhinoCore stand-in for the host program and tests; the plug-in never calls these.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "rhinoSdk.h"
#include "rhinoHostMeter.h"
#include "rhinoHostView.h"

namespace rhinohost {

// Everything printed on the command line since the last clear, as UTF-8.
std::string commandLine();
void clearCommandLine();
// Called with each printed text as it is printed (the host echoes it to its terminal).
void setPrintListener(std::function<void(const std::string&)> listener);

// Plug-in objects constructed so far, in construction order (alive ones only).
std::vector<CRhinoPlugIn*> plugIns();

// Registered commands (alive ones only) and lookup by English name (case-insensitive).
std::vector<CRhinoCommand*> commands();
CRhinoCommand* findCommand(const std::wstring& englishName);
// Runs a command on the active document; unknown_command when no command has that name.
CRhinoCommand::result runCommand(const std::wstring& englishName);

// The documents the host holds; the active one answers RhinoApp().ActiveDoc().
CRhinoDoc* openEmptyDocument();
void setActiveDocument(CRhinoDoc* doc);
void closeDocument(CRhinoDoc* doc);
// Number of PumpMessage calls so far.
int pumpCount();
// Called inside every PumpMessage call, before the loop's round, with the number of that call (as
// pumpCount answers it after the call is counted): what it does arrives in that pump as a message
// Rhino dispatches there would (an edit made by a timer, a posted message or the user). Null: none.
void setPumpListener(std::function<void(int pump)> listener);
// Number of CreateMeshes calls so far that made meshes on the user-interface thread (the others ran
// on other threads).
int meshCreationsOnUiThread();

// The layer panel: shown or not, and the indices of the layers selected in it (what
// RhinoLayerManagerSelectedLayers answers). At start it is shown with nothing selected.
void setLayerPanel(bool shown, std::vector<int> selectedLayers);

}  // namespace rhinohost
