#pragma once

#include "RhRdkContent.h"

class CRhinoDoc;
class CRhinoObject;

// A texture simulated as a bitmap file with a local mapping transform.
class CRhRdkSimulatedTexture {
 public:
#if NIMB_RHINO_VERSION >= 8
  // Rhino 8 simulates for a document.
  explicit CRhRdkSimulatedTexture(const CRhinoDoc* doc) : m_doc(doc) {}
#else
  // Rhino 7 knows no document here.
  CRhRdkSimulatedTexture() : m_doc(nullptr) {}
#endif
  const ON_wString& Filename() const { return m_filename; }
  const ON_Xform& LocalMappingTransform() const { return m_localMapping; }
  const CRhinoDoc* Document() const { return m_doc; }
  void SetFilename(const wchar_t* name) { m_filename = ON_wString(name); }
  void SetLocalMappingTransform(const ON_Xform& xform) { m_localMapping = xform; }

 private:
  const CRhinoDoc* m_doc;
  ON_wString m_filename;
  ON_Xform m_localMapping;
};

// A bitmap texture: file, projection, mapping channel and local transform.
class CRhRdkTexture : public CRhRdkContent {
 public:
  enum class projection_modes : int { mapping_channel = 0, view = 1, wcs = 2, emap = 3, wcs_box = 4, screen = 5 };

  projection_modes ProjectionMode() const { return m_projection; }
  int MappingChannel() const { return m_mappingChannel; }
  const ON_wString& Filename() const { return m_filename; }
  // Tiling, offset and rotation of the texture.
  const ON_Xform& LocalMappingTransform() const { return m_localMapping; }

  // World-box projection of a point with its normal: the point's coordinates on the box side the
  // normal faces most (x/y for ±Z, y/z for ±X, x/z for ±Y).
  ON_2dPoint WcsBoxMapping(const ON_3dPoint& point, const ON_3dVector& normal) const;
  // Fills a simulated texture (file name and local mapping transform).
  void SimulateTexture(CRhRdkSimulatedTexture& simulated, int textureGeneration = 1, int size = -1,
                       const CRhinoObject* object = nullptr) const;

  // Stand-in setters.
  void SetProjectionMode(projection_modes mode) { m_projection = mode; }
  void SetMappingChannel(int channel) { m_mappingChannel = channel; }
  void SetFilename(const wchar_t* name) { m_filename = ON_wString(name); }
  void SetLocalMappingTransform(const ON_Xform& xform) { m_localMapping = xform; }

 private:
  projection_modes m_projection = projection_modes::mapping_channel;
  int m_mappingChannel = 1;
  ON_wString m_filename;
  ON_Xform m_localMapping;
};
