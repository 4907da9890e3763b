#pragma once

#include "afxwin.h"
#include "opennurbs.h"

class CRhinoDoc;
class CRhinoDisplayPipeline;

// A viewport of a view: its camera (VP), its display mode and its size in pixels.
class CRhinoViewport {
 public:
  CRhinoViewport() = default;
  ~CRhinoViewport();
  CRhinoViewport(const CRhinoViewport&) = delete;
  CRhinoViewport& operator=(const CRhinoViewport&) = delete;

  const ON_Viewport& VP() const { return m_vp; }
  bool SetVP(const ON_Viewport& vp, bool markModified = false);
  // Copies the camera, display mode, size and document of another viewport (not its pipeline).
  bool CopyFrom(const CRhinoViewport& source, bool copyViewportId = false);
  ON_UUID ViewportId() const { return m_id; }
  // The viewport's name ("Perspective", "Top", ...).
  const ON_wString& Name() const { return m_name; }
  void SetName(const wchar_t* name) { m_name = ON_wString(name); }

  ON_UUID DisplayModeId() const { return m_displayMode; }
  bool SetDisplayMode(const ON_UUID& displayModeId);
  void SetScreenSize(int width, int height);
  void GetScreenSize(int* width, int* height) const;

  // The pipeline that draws this viewport; not owned (the caller deletes it after detaching).
  bool AttachPipeline(CRhinoDisplayPipeline* pipeline);
  void DetachPipeline();
  CRhinoDisplayPipeline* DisplayPipeline() const { return m_pipeline; }

  // Stand-in: the document the viewport shows.
  CRhinoDoc* Document() const;
  void SetDocumentSerialNumber(unsigned int serial) { m_docSerial = serial; }

 private:
  ON_Viewport m_vp;
  ON_wString m_name;
  ON_UUID m_id{};
  ON_UUID m_displayMode{};
  int m_width = 0, m_height = 0;
  unsigned int m_docSerial = 0;
  CRhinoDisplayPipeline* m_pipeline = nullptr;
};

// A model view window of a document; the host creates views (rhinoHostView.h).
class CRhinoView : public CWnd {
 public:
  CRhinoView(CRhinoDoc* doc, const ON_Viewport& viewport, int width, int height);
  ~CRhinoView() override;

  CRhinoViewport& ActiveViewport() { return m_viewport; }
  const CRhinoViewport& ActiveViewport() const { return m_viewport; }
  CRhinoViewport& MainViewport() { return m_viewport; }
  // The view's viewport (a view here has one).
  CRhinoViewport& Viewport() { return m_viewport; }
  const CRhinoViewport& Viewport() const { return m_viewport; }
  CRhinoDoc* GetDocument() const;
  unsigned int RuntimeSerialNumber() const { return m_serial; }
  // Client rectangle in pixels: (0, 0, width, height).
  void GetClientRect(RECT* rect) const;
  void SetClientSize(int width, int height);

 private:
  CRhinoViewport m_viewport;
  unsigned int m_docSerial;
  unsigned int m_serial;
  int m_width, m_height;
};
