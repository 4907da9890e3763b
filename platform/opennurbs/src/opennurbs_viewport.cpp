/*
 * Holds a camera as a frame (location, view direction, up) plus a projection kind and a view
 * frustum in camera coordinates. Each setter validates its input and leaves the state unchanged
 * when it returns false. Only SetFrustum marks the frustum valid, so the angle, clip-transform and
 * bounding-box queries fail until it has succeeded. BoundingBox also needs a usable camera frame.
 * SetCameraAngle rewrites the frustum through SetFrustum, keeping near, far and the aspect ratio.
 */
#include "opennurbs_viewport.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

bool ON_Viewport::SetProjection(ON::view_projection projection) {
  if (projection != ON::parallel_view && projection != ON::perspective_view) return false;
  m_projection = projection;
  return true;
}

bool ON_Viewport::SetCameraLocation(const ON_3dPoint& location) {
  if (!location.IsValid()) return false;
  m_location = location;
  return true;
}

bool ON_Viewport::SetCameraDirection(const ON_3dVector& direction) {
  if (!direction.IsValid() || direction.IsZero()) return false;
  m_direction = direction;
  return true;
}

bool ON_Viewport::SetCameraUp(const ON_3dVector& up) {
  if (!up.IsValid() || up.IsZero()) return false;
  m_up = up;
  return true;
}

bool ON_Viewport::IsCameraFrameValid() const {
  // A direction parallel to up gives a zero cross product, so no orthonormal frame could be built.
  return m_location.IsValid() && !m_direction.IsZero() && !m_up.IsZero() &&
         ON_CrossProduct(m_direction, m_up).Length() > 0.0;
}

bool ON_Viewport::SetFrustum(double left, double right, double bottom, double top, double nearDist, double farDist) {
  // The comparisons are negated so that NaN arguments fail as well; for example, nearDist 0 or
  // farDist equal to nearDist is refused.
  if (!(left < right) || !(bottom < top) || !(nearDist > 0.0) || !(farDist > nearDist)) return false;
  m_left = left;
  m_right = right;
  m_bottom = bottom;
  m_top = top;
  m_near = nearDist;
  m_far = farDist;
  m_frustumValid = true;
  return true;
}

bool ON_Viewport::GetFrustum(double* left, double* right, double* bottom, double* top, double* nearDist,
                             double* farDist) const {
  // The outputs are written even when no frustum was ever set; the return value says whether they
  // mean anything.
  if (left) *left = m_left;
  if (right) *right = m_right;
  if (bottom) *bottom = m_bottom;
  if (top) *top = m_top;
  if (nearDist) *nearDist = m_near;
  if (farDist) *farDist = m_far;
  return m_frustumValid;
}

bool ON_Viewport::SetCameraAngle(double halfSmallest) {
  if (!m_frustumValid || !(halfSmallest > 0.0) || !(halfSmallest < ON_PI / 2)) return false;
  // Worked example: a frustum 4 wide and 2 high (aspect 2) with near 1 and a 45° angle gives half
  // = 1, hw = 2 and hh = 1. The angle applies to the smaller side, and the new frustum is centred
  // on the view direction.
  double aspect = FrustumWidth() / FrustumHeight();
  double half = m_near * std::tan(halfSmallest);
  double hw = aspect >= 1.0 ? half * aspect : half;
  double hh = aspect >= 1.0 ? half : half / aspect;
  return SetFrustum(-hw, hw, -hh, hh, m_near, m_far);
}

bool ON_Viewport::GetCameraAngle(double* halfDiagonal, double* halfVertical, double* halfHorizontal) const {
  if (!IsPerspectiveProjection() || !m_frustumValid) return false;
  // Measured to the frustum's edge farther from the camera direction: for a frustum shifted off
  // the direction (a two-point perspective's) the angles cover its whole far side.
  double hw = std::max(std::fabs(m_left), std::fabs(m_right)), hh = std::max(std::fabs(m_bottom), std::fabs(m_top));
  if (halfDiagonal) *halfDiagonal = std::atan(std::sqrt(hw * hw + hh * hh) / m_near);
  if (halfVertical) *halfVertical = std::atan(hh / m_near);
  if (halfHorizontal) *halfHorizontal = std::atan(hw / m_near);
  return true;
}

bool ON_Viewport::GetXform(ON::coordinate_system from, ON::coordinate_system to, ON_Xform& xform) const {
  // Only camera-to-clip is supported. After division by w, camera-space z = -near maps to clip z
  // -1 and z = -far maps to +1 in both branches.
  if (from != ON::camera_cs || to != ON::clip_cs || !m_frustumValid) return false;
  const double w = m_right - m_left, h = m_top - m_bottom, d = m_far - m_near;
  ON_Xform p(0.0);
  if (IsPerspectiveProjection()) {
    p[0][0] = 2 * m_near / w;
    p[0][2] = (m_right + m_left) / w;
    p[1][1] = 2 * m_near / h;
    p[1][2] = (m_top + m_bottom) / h;
    p[2][2] = -(m_far + m_near) / d;
    p[2][3] = -2 * m_far * m_near / d;
    p[3][2] = -1;
  } else {
    p[0][0] = 2 / w;
    p[0][3] = -(m_right + m_left) / w;
    p[1][1] = 2 / h;
    p[1][3] = -(m_top + m_bottom) / h;
    p[2][2] = -2 / d;
    p[2][3] = -(m_far + m_near) / d;
    p[3][3] = 1;
  }
  xform = p;
  return true;
}

ON_BoundingBox ON_Viewport::BoundingBox() const {
  ON_BoundingBox box;
  if (!m_frustumValid || !IsCameraFrameValid()) return box;
  // The camera looks down -z: x is built from up and z, and y is recomputed so the three axes stay
  // orthogonal even when up is not perpendicular to direction.
  const ON_3dVector z = -m_direction.UnitVector();
  ON_3dVector x = ON_CrossProduct(m_up, z).UnitVector();
  const ON_3dVector y = ON_CrossProduct(z, x);
  box.Set(m_location, false);
  for (double depth : {m_near, m_far}) {
    // For perspective the near rectangle grows linearly with depth. With near 1, far 10 and left
    // -1, the far corners sit at u = -10.
    const double f = IsPerspectiveProjection() ? depth / m_near : 1.0;
    for (double u : {m_left, m_right}) {
      for (double v : {m_bottom, m_top}) box.Set(m_location + x * (u * f) + y * (v * f) - z * depth, true);
    }
  }
  return box;
}

double ON_Viewport::TargetDistance(bool useFrustumCenterFallback) const {
  if (m_target.IsValid()) {
    ON_3dVector dir = m_direction.UnitVector();
    // A signed distance along the unit direction, so a target behind the camera gives a negative
    // value.
    return (m_target - m_location) * dir;
  }
  // The fallback is the middle of the near and far planes; otherwise ON_UNSET_VALUE tells the
  // caller there is no distance.
  if (useFrustumCenterFallback && m_frustumValid) return 0.5 * (m_near + m_far);
  return ON_UNSET_VALUE;
}
