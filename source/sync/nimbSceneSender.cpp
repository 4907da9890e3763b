/*
 * Converts a named view's viewport into a renderer camera and field of view, then adds it as a
 * scene under the view's id text and name.
 */
#include "nimbSceneSender.h"

#include "nimbLights.h"
#include "rendererAxes.h"

void addNamedViewScene(NimbSession session, const ON_3dmView& view, float unitScale) {
  RendererCamera camera{};
  float fov = 45.0f;
  viewportToRendererCamera(view.m_vp, camera, fov, unitScale);
  AddScene(session, uuidToWString(view.m_named_view_id).c_str(), view.m_name.Array(), camera.data(), fov);
}
