// Renderer ids, display attributes and file utilities the render path asks for.
#pragma once

#include "opennurbs.h"

// The id of Rhino's own renderer, the default render plug-in.
ON_UUID RhinoDefaultRendererId();

// Display mode ids.
class ON_StandardDisplayModeId {
 public:
  static const ON_UUID Wireframe;
  static const ON_UUID Shaded;
  static const ON_UUID Rendered;
};

// The attributes of a display mode (only its id here).
class CDisplayPipelineAttributes {
 public:
  explicit CDisplayPipelineAttributes(const ON_UUID& id) : m_id(id) {}
  const ON_UUID& Id() const { return m_id; }

 private:
  ON_UUID m_id;
};

class CRhinoDisplayAttrsMgr {
 public:
  // The attributes of a standard display mode; null for an unknown id. Thread-safe.
  static const CDisplayPipelineAttributes* FindDisplayAttrs(const ON_UUID& id);
};

class CRhinoFileUtilities {
 public:
  // True for an existing regular file.
  static bool FileExists(const wchar_t* path);
};
