/*
 * Turns openNURBS transforms and viewports into the renderer's float arrays, whose first two axes
 * are Rhino's y and x. Matrices are column-major with only their translations scaled; the camera
 * is location, direction and up, each in y, x, z order, plus a field of view chosen by the
 * projection.
 */
#include "rendererAxes.h"

#include <cmath>

namespace {

// Direction components this small are rounding noise of a camera looking along an axis.
constexpr float kDirectionNoise = static_cast<float>(ON_ZERO_TOLERANCE);  // 2^-32, exact as a float

// Example: a component of 1e-12 becomes 0, while 1e-9 is kept.
float snapDirection(double v) {
  float f = static_cast<float>(v);
  return std::fabs(f) > kDirectionNoise ? f : 0.0f;  // NaN also becomes 0
}

}  // namespace

// Column-major with x and y exchanged on both rows and columns, and only the translation scaled:
// translation (1, 2, 3) at scale 2 gives out[12..14] = 4, 2, 6.
void fillRendererMatrix(const ON_Xform& m, float scale, float* out) {
  const double s = scale;
  const double values[16] = {m[1][1],     m[0][1],     m[2][1],     m[3][1],  //
                             m[1][0],     m[0][0],     m[2][0],     m[3][0],  //
                             m[1][2],     m[0][2],     m[2][2],     m[3][2],  //
                             s * m[1][3], s * m[0][3], s * m[2][3], m[3][3]};
  for (int k = 0; k < 16; ++k) out[k] = static_cast<float>(values[k]);
}

RendererMatrix xformToRendererMatrix(const ON_Xform& m, float scale) {
  RendererMatrix out{};
  fillRendererMatrix(m, scale, out.data());
  return out;
}

// No axis exchange here: out[c * 4 + r] = m[r][c] for the first three columns.
RendererMatrix xformToColumnMajor(const ON_Xform& m, float scale) {
  RendererMatrix out{};
  for (int c = 0; c < 3; ++c) {
    for (int r = 0; r < 4; ++r) out[c * 4 + r] = static_cast<float>(m[r][c]);
  }
  const double s = scale;
  out[12] = static_cast<float>(s * m[0][3]);
  out[13] = static_cast<float>(s * m[1][3]);
  out[14] = static_cast<float>(s * m[2][3]);
  out[15] = static_cast<float>(m[3][3]);
  return out;
}

// Only the location and the parallel shift are scaled; fov changes only when a projection branch
// below sets it.
void viewportToRendererCamera(const ON_Viewport& viewport, RendererCamera& camera, float& fov, float scale) {
  const double s = scale;
  const ON_3dPoint location = viewport.CameraLocation();
  camera[0] = static_cast<float>(s * location.y);
  camera[1] = static_cast<float>(s * location.x);
  camera[2] = static_cast<float>(s * location.z);
  const ON_3dVector direction = viewport.CameraDirection();
  camera[3] = snapDirection(direction.y);
  camera[4] = snapDirection(direction.x);
  camera[5] = snapDirection(direction.z);
  const ON_3dVector up = viewport.CameraUp();
  camera[6] = static_cast<float>(up.y);
  camera[7] = static_cast<float>(up.x);
  camera[8] = static_cast<float>(up.z);

  // A viewport that cannot report its angles keeps the caller's field of view: sending 0
  // degrees would leave the renderer with an unusable camera.
  if (viewport.IsPerspectiveProjection()) {
    double halfDiagonal = 0, halfVertical = 0, halfHorizontal = 0;
    if (viewport.GetCameraAngle(&halfDiagonal, &halfVertical, &halfHorizontal)) {
      fov = static_cast<float>(ON_DegreesFromRadians(2.0 * halfHorizontal));
    }
  }
  if (viewport.IsParallelProjection()) {
    // Parallel views get a fixed 5-degree field, and the camera is moved along its direction until
    // that field spans the frustum width at the target: width 10 needs 5 / tan(2.5°) ≈ 114.5, so
    // target distance 50 gives d ≈ -64.5 × scale, pulling the camera back.
    fov = 5.0f;
    const ON_3dVector u = viewport.CameraDirection().UnitVector();
    const double halfTan = std::tan(ON_RadiansFromDegrees(5.0) * 0.5);
    const double d = s * (viewport.TargetDistance(true) - viewport.FrustumWidth() * 0.5 / halfTan);
    camera[1] = static_cast<float>(camera[1] + u.x * d);
    camera[0] = static_cast<float>(camera[0] + u.y * d);
    camera[2] = static_cast<float>(camera[2] + u.z * d);
  }
  // Tested last, so whenever this holds its vertical angle decides fov.
  if (viewport.IsTwoPointPerspectiveProjection()) {
    double halfDiagonal = 0, halfVertical = 0, halfHorizontal = 0;
    if (viewport.GetCameraAngle(&halfDiagonal, &halfVertical, &halfHorizontal)) {
      fov = static_cast<float>(ON_DegreesFromRadians(2.0 * halfVertical));
    }
  }
}
