#pragma once

#include <cstdint>
#include <vector>

#include "opennurbs.h"

class CRhinoViewport;

// Ids of the standard display modes.
class ON_StandardDisplayModeId {
 public:
  static const ON_UUID Wireframe;
  static const ON_UUID Shaded;
  static const ON_UUID Rendered;
};

// An image in memory: 24 or 32 bits per pixel, rows top to bottom, RGB(A) order.
class CRhinoDib {
 public:
  CRhinoDib() = default;
  // Allocates the image (cleared to black). False for a size or depth it cannot make.
  bool CreateDib(int width, int height, int bitsPerPixel, bool clear = true);
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  int BitsPerPixel() const { return m_bpp; }
  bool IsEmpty() const { return m_pixels.empty(); }
  void SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  void GetPixel(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) const;
  // Resamples to the new size; algorithm 0 takes the nearest pixel, any other averages the
  // pixels each new pixel covers (or interpolates when enlarging).
#if NIMB_RHINO_VERSION >= 8
  // Rhino 8 only.
  bool Resize(int width, int height, int algorithm = 1);
#endif
  // Writes the file; its type follows the extension (".png" only here). Quality is ignored for PNG.
  bool WriteToFile(const wchar_t* path, int quality = 0) const;

 private:
  int m_width = 0, m_height = 0, m_bpp = 0;
  std::vector<std::uint8_t> m_pixels;
};

// Which pipeline class a display mode draws with.
struct CRhinoDisplayPipelineClass {
  const char* name;
};

// Drawing settings of a display mode (the few the plug-in changes, plus its id and pipeline).
class CDisplayPipelineAttributes {
 public:
  CDisplayPipelineAttributes() = default;
  explicit CDisplayPipelineAttributes(const ON_UUID& id) : m_id(id) {}
  const ON_UUID& Id() const { return m_id; }
  const CRhinoDisplayPipelineClass* PipelineClass() const { return m_pipelineClass; }

  ON_UUID m_id{};
  const CRhinoDisplayPipelineClass* m_pipelineClass = nullptr;
  bool m_bShowGrid = true;
  bool m_bShowGridAxes = true;
  bool m_bShowWorldAxes = true;
  bool m_bShowCPlane = true;
  bool m_bShowLights = false;
  bool m_bShowCurves = true;
  bool m_bShowPoints = true;
  bool m_bShowAnnotations = true;
  bool m_bShowIsoCurves = false;
  bool m_bShowMeshWires = false;
  bool m_bShadowsOn = true;
  bool m_bUseBackground = true;
  int m_eFillMode = 0;  // 0 viewport background, 4 solid colour
  ON_3dVector m_backgroundColor{190, 190, 190};
};

class CRhinoDisplayAttrsMgr {
 public:
  // The attributes of the installed display mode with that id, or null. Thread-safe.
  static const CDisplayPipelineAttributes* FindDisplayAttrs(const ON_UUID& id);
};

// Draws a viewport. The stand-in draws the document's visible render meshes, flat shaded with
// a headlight, from the attached viewport's camera.
class CRhinoDisplayPipeline {
 public:
  CRhinoDisplayPipeline() = default;
  virtual ~CRhinoDisplayPipeline() = default;
  CRhinoDisplayPipeline(const CRhinoDisplayPipeline&) = delete;
  CRhinoDisplayPipeline& operator=(const CRhinoDisplayPipeline&) = delete;

  void SetViewport(CRhinoViewport* viewport) { m_viewport = viewport; }
  CRhinoViewport* Viewport() const { return m_viewport; }
  // Draws into the image (created at width by height when empty). False without a viewport.
  virtual bool DrawToDib(CRhinoDib& dib, int width, int height, const CDisplayPipelineAttributes& attributes);

 private:
  CRhinoViewport* m_viewport = nullptr;
};

// A new pipeline of the class (deleted by the caller), or null for a null class.
CRhinoDisplayPipeline* CreateDisplayPipeline(const CRhinoDisplayPipelineClass* pipelineClass);
