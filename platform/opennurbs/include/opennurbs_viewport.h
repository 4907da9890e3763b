#pragma once

#include "opennurbs_defines.h"
#include "opennurbs_bounding_box.h"
#include "opennurbs_point.h"
#include "opennurbs_xform.h"

// A viewing camera and its frustum. Camera space: the camera looks along CameraDirection, with
// CameraUp up; the frustum (left, right, bottom, top) lies on the near plane for perspective
// views and is the view box for parallel views.
//
// Differs from openNURBS: a two-point perspective view is a perspective view whose camera up
// is locked (SetCameraUpLock), without the frustum symmetry test; no screen port or pixel
// transforms.
class ON_Viewport {
 public:
  ON_Viewport() = default;

  bool SetProjection(ON::view_projection projection);
  ON::view_projection Projection() const { return m_projection; }
  bool IsPerspectiveProjection() const { return m_projection == ON::perspective_view; }
  bool IsParallelProjection() const { return m_projection == ON::parallel_view; }
  bool IsTwoPointPerspectiveProjection() const { return IsPerspectiveProjection() && m_lockCameraUp; }
  void SetCameraUpLock(bool locked) { m_lockCameraUp = locked; }
  bool CameraUpIsLocked() const { return m_lockCameraUp; }

  bool SetCameraLocation(const ON_3dPoint& location);
  bool SetCameraDirection(const ON_3dVector& direction);
  bool SetCameraUp(const ON_3dVector& up);
  ON_3dPoint CameraLocation() const { return m_location; }
  ON_3dVector CameraDirection() const { return m_direction; }
  ON_3dVector CameraUp() const { return m_up; }
  bool IsCameraFrameValid() const;

  // near > 0, far > near, left < right, bottom < top; false (frustum unchanged) otherwise.
  bool SetFrustum(double left, double right, double bottom, double top, double nearDist, double farDist);
  bool GetFrustum(double* left, double* right, double* bottom, double* top, double* nearDist = nullptr,
                  double* farDist = nullptr) const;
  bool IsFrustumValid() const { return m_frustumValid; }
  double FrustumWidth() const { return m_right - m_left; }
  double FrustumHeight() const { return m_top - m_bottom; }
  double FrustumNear() const { return m_near; }
  double FrustumFar() const { return m_far; }
  // A symmetric perspective frustum with the given half angle on its smaller side (near and far
  // kept, aspect kept). False without a valid frustum or for an angle outside (0, 90) degrees.
  bool SetCameraAngle(double halfSmallestAngleRadians);

  // Half angles of the perspective frustum, in radians: of its diagonal, its height and its
  // width. False (outputs untouched) unless the view is perspective with a valid frustum.
  bool GetCameraAngle(double* halfDiagonalAngle, double* halfVerticalAngle, double* halfHorizontalAngle) const;

  // The transform between two coordinate systems. Only camera to clip is offered: the OpenGL-style
  // projection of the frustum, so that P[0][0] = 2 near / width and P[0][2] = (right + left) /
  // width for perspective views (2 / width and no [0][2] term for parallel views). False
  // (xform untouched) for other pairs or without a valid frustum.
  bool GetXform(ON::coordinate_system from, ON::coordinate_system to, ON_Xform& xform) const;

  // The world box of the camera location and the frustum's eight corners; empty without a valid
  // frustum or camera frame. Any change of camera or frustum changes it.
  ON_BoundingBox BoundingBox() const;

  void SetTargetPoint(const ON_3dPoint& target) { m_target = target; }
  ON_3dPoint TargetPoint() const { return m_target; }
  // Distance from the camera to the target point along the camera direction. Without a target
  // point: the middle of the near and far planes when useFrustumCenterFallback, else unset.
  double TargetDistance(bool useFrustumCenterFallback) const;

 private:
  ON::view_projection m_projection = ON::perspective_view;
  bool m_lockCameraUp = false;
  ON_3dPoint m_location{0, 0, 100};
  ON_3dVector m_direction{0, 0, -1};
  ON_3dVector m_up{0, 1, 0};
  bool m_frustumValid = false;
  double m_left = 0, m_right = 0, m_bottom = 0, m_top = 0, m_near = 0, m_far = 0;
  ON_3dPoint m_target = ON_3dPoint::UnsetPoint;
};

// An integer rectangle in pixels (left, top inclusive; right, bottom exclusive).
class ON_4iRect {
 public:
  int left = 0, top = 0, right = 0, bottom = 0;
  ON_4iRect() = default;
  ON_4iRect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool IsEmpty() const { return Width() <= 0 || Height() <= 0; }
};
