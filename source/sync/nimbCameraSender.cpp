/*
 * Turns a viewport into the renderer's camera entity (kind 0, empty id). Each entity send resets
 * the entity, sets the projection mode, the transform and either the angles, the two-point shift
 * and scale, or the orthogonal width, then calls NimbSendCamera and resets again, so no property
 * carries into the next send. sendCamera picks the block by projection and writes the mode it sent
 * into the caller's lastProjectionMode, which decides whether a two-point send is preceded by a
 * perspective one.
 */
#include "nimbCameraSender.h"

namespace {

constexpr int kCameraEntity = 0;
const wchar_t* const kNoId = L"";

void setInt(NimbSession s, const wchar_t* name, int value) {
  NimbSetEntityIntProperty(s, kCameraEntity, kNoId, name, value);
}
void setFloat(NimbSession s, const wchar_t* name, float value) {
  NimbSetEntityFloatProperty(s, kCameraEntity, kNoId, name, value);
}
void setFloats(NimbSession s, const wchar_t* name, const float* values, std::int64_t count) {
  NimbSetEntityFloatArrayProperty(s, kCameraEntity, kNoId, name, values, count);
}

}  // namespace

CameraAngles perspectiveAngles(const ON_Viewport& viewport) {
  double halfVertical = 0.0, halfHorizontal = 0.0;
  // GetCameraAngle fills half angles in radians, and the return swaps their order to horizontal
  // first: a half horizontal angle of 0.5 rad becomes about 57.3 degrees.
  viewport.GetCameraAngle(nullptr, &halfVertical, &halfHorizontal);
  return {static_cast<float>(ON_DegreesFromRadians(2.0 * halfHorizontal)),
          static_cast<float>(ON_DegreesFromRadians(2.0 * halfVertical))};
}

void sendPerspectiveCamera(const RendererCamera& camera, const CameraAngles& angles, NimbSession session) {
  NimbResetEntityProperty(session, kCameraEntity, kNoId);
  setInt(session, L"projection_mode", static_cast<int>(CameraProjectionMode::perspective));
  setFloats(session, L"transform", camera.data(), static_cast<std::int64_t>(camera.size()));
  setFloat(session, L"fov_h", angles.horizontal);
  setFloat(session, L"fov_v", angles.vertical);
  NimbSendCamera(session);
  NimbResetEntityProperty(session, kCameraEntity, kNoId);
}

void sendCamera(int& lastProjectionMode, const ON_Viewport& viewport, NimbSession session, float unitScale) {
  RendererCamera camera{};
  // On this path the field of view that viewportToRendererCamera writes here is not sent; the
  // angles come from perspectiveAngles and twoPointAngles.
  float unusedFov = 45.0f;
  viewportToRendererCamera(viewport, camera, unusedFov, unitScale);
  // Without a frustum the transform stays zero, so the shift and angles below read zeros.
  ON_Xform cameraToClip(0.0);
  viewport.GetXform(ON::camera_cs, ON::clip_cs, cameraToClip);
  const CameraAngles perspective = perspectiveAngles(viewport);

  if (viewport.IsTwoPointPerspectiveProjection()) {
    // The renderer derives a two-point camera from the perspective one it holds.
    if (lastProjectionMode != static_cast<int>(CameraProjectionMode::twoPointPerspective)) {
      sendPerspectiveCamera(camera, perspective, session);
    }
    const CameraAngles twoPoint = twoPointAngles(viewport, cameraToClip);
    const float shift[2] = {static_cast<float>(-0.5 * cameraToClip[0][2]),
                            static_cast<float>(0.5 * cameraToClip[1][2])};
    const float scale[5] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    NimbResetEntityProperty(session, kCameraEntity, kNoId);
    setInt(session, L"projection_mode", static_cast<int>(CameraProjectionMode::twoPointPerspective));
    setFloats(session, L"two_point_perspective_shift", shift, 2);
    setFloats(session, L"two_point_perspective_scale", scale, 5);
    setFloats(session, L"transform", camera.data(), static_cast<std::int64_t>(camera.size()));
    setFloat(session, L"fov_h", twoPoint.horizontal);
    setFloat(session, L"fov_v", twoPoint.vertical);
    NimbSendCamera(session);
    NimbResetEntityProperty(session, kCameraEntity, kNoId);
    lastProjectionMode = static_cast<int>(CameraProjectionMode::twoPointPerspective);
  } else if (viewport.IsPerspectiveProjection()) {
    sendPerspectiveCamera(camera, perspective, session);
    lastProjectionMode = static_cast<int>(CameraProjectionMode::perspective);
  } else if (viewport.IsParallelProjection()) {
    NimbResetEntityProperty(session, kCameraEntity, kNoId);
    setInt(session, L"projection_mode", static_cast<int>(CameraProjectionMode::parallel));
    setFloats(session, L"transform", camera.data(), static_cast<std::int64_t>(camera.size()));
    // The frustum width is in model units, so it is scaled to renderer centimetres: a width of 10
    // with a unit scale of 2.54 sends 25.4.
    setFloat(session, L"orthogonal_width", static_cast<float>(viewport.FrustumWidth() * unitScale));
    NimbSendCamera(session);
    NimbResetEntityProperty(session, kCameraEntity, kNoId);
    lastProjectionMode = static_cast<int>(CameraProjectionMode::parallel);
  } else {
    sendLegacyCamera(viewport, session, unitScale);
    // The legacy path records perspective, so a two-point camera right after it is again preceded
    // by a perspective block.
    lastProjectionMode = static_cast<int>(CameraProjectionMode::perspective);
  }
}

void sendLegacyCamera(const ON_Viewport& viewport, NimbSession session, float unitScale) {
  RendererCamera camera{};
  // Starts at 45 and is sent as whatever viewportToRendererCamera leaves in it.
  float fov = 45.0f;
  viewportToRendererCamera(viewport, camera, fov, unitScale);
  SendCameraTransformFov(session, camera.data(), fov);
}
