// Renderer ids, display attributes and file utilities the render path asks for.
#pragma once

#include "opennurbs.h"
#include "rhinoSdkDisplay.h"

// The id of Rhino's own renderer, the default render plug-in.
ON_UUID RhinoDefaultRendererId();

// Display modes and their attributes: rhinoSdkDisplay.h.

class CRhinoFileUtilities {
 public:
  // True for an existing regular file.
  static bool FileExists(const wchar_t* path);
};
