/*
 * Draws a copy of the view's active viewport through the Rendered display mode's pipeline into the
 * caller's image, with interface overlays switched off. Both thumbnail variants call it, each with
 * its own rectangle.
 */
#include "viewThumbnail.h"

#include <memory>

bool renderViewToDib(CRhinoView& view, const ON_4iRect& rect, CRhinoDib& dib) {
  const CDisplayPipelineAttributes* rendered =
      CRhinoDisplayAttrsMgr::FindDisplayAttrs(ON_StandardDisplayModeId::Rendered);
  if (rendered == nullptr) return false;

  // Working on a copy leaves the view's own viewport, its display mode and its size untouched.
  CRhinoViewport viewport;
  viewport.CopyFrom(view.ActiveViewport());
  viewport.SetDisplayMode(rendered->Id());
  viewport.SetScreenSize(rect.Width(), rect.Height());

  std::unique_ptr<CRhinoDisplayPipeline> pipeline(CreateDisplayPipeline(rendered->PipelineClass()));
  if (!pipeline) return false;
  viewport.AttachPipeline(pipeline.get());

  bool drawn = false;
  if (dib.CreateDib(rect.Width(), rect.Height(), 24)) {
    // The model as rendered, without the interface drawn over it.
    CDisplayPipelineAttributes attributes = *rendered;
    attributes.m_eFillMode = 4;
    attributes.m_bShadowsOn = true;
    attributes.m_bUseBackground = true;
    attributes.m_bShowGrid = false;
    attributes.m_bShowGridAxes = false;
    attributes.m_bShowWorldAxes = false;
    attributes.m_bShowCPlane = false;
    attributes.m_bShowLights = false;
    attributes.m_bShowCurves = false;
    attributes.m_bShowPoints = false;
    attributes.m_bShowAnnotations = false;
    attributes.m_bShowIsoCurves = false;
    attributes.m_bShowMeshWires = false;
    drawn = pipeline->DrawToDib(dib, rect.Width(), rect.Height(), attributes);
  }
  // Detaching runs whether or not the image was created, before the pipeline, declared later, is
  // deleted ahead of the viewport.
  viewport.DetachPipeline();
  return drawn;
}
