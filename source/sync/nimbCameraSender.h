// Sending a viewport's camera to the renderer.
//
// Renderers of version 2.7 and later take the camera as entity properties (kind 0, empty id)
// followed by NimbSendCamera; older ones take the single call SendCameraTransformFov. Results of
// the library calls are ignored. User-interface thread only (the caller serialises the sends on
// one session).
#pragma once

#include "NimbPlugin.h"
#include "opennurbs.h"
#include "rendererAxes.h"

// The projection mode of the camera entity's "projection_mode".
enum class CameraProjectionMode : int { perspective = 0, twoPointPerspective = 1, parallel = 8 };

// Field-of-view pairs in degrees, horizontal then vertical.
struct CameraAngles {
  float horizontal = 0.0f;
  float vertical = 0.0f;
};

// Perspective angles: degrees of twice the half angles of ON_Viewport::GetCameraAngle (zero when
// the viewport cannot tell them).
CameraAngles perspectiveAngles(const ON_Viewport& viewport);
// What a two-point perspective camera sends as "fov_h" and "fov_v". Rhino 8: twice the degrees of
// atan(1 / P[0][0]) and atan(1 / P[1][1]) of the camera-to-clip transform P; Rhino 7: the
// perspective angles. One file per deliverable (nimbCameraAngles8.cpp / nimbCameraAngles7.cpp).
CameraAngles twoPointAngles(const ON_Viewport& viewport, const ON_Xform& cameraToClip);

// The entity path. `lastProjectionMode` holds the mode sent last (11 before any send) and is
// updated; a two-point camera is preceded by a perspective one when the mode sent last was not
// two-point. Projections other than perspective, two-point and parallel go the legacy way.
void sendCamera(int& lastProjectionMode, const ON_Viewport& viewport, NimbSession session, float unitScale);
// The perspective block: reset, "projection_mode" 0, "transform", "fov_h", "fov_v", send, reset.
void sendPerspectiveCamera(const RendererCamera& camera, const CameraAngles& angles, NimbSession session);
// SendCameraTransformFov with the field of view of viewportToRendererCamera (starting at 45).
void sendLegacyCamera(const ON_Viewport& viewport, NimbSession session, float unitScale);
