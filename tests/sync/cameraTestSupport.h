// Camera test helpers: viewports of each projection.
#pragma once

#include "opennurbs.h"

namespace cameratest {

// A camera at (1, 2, 3) looking along +Y with Z up, frustum 2 wide and 1.5 high at distance 1.
inline ON_Viewport makeViewport(ON::view_projection projection, bool twoPoint = false, double left = -1,
                                double right = 1, double bottom = -0.75, double top = 0.75) {
  ON_Viewport vp;
  vp.SetProjection(projection);
  vp.SetCameraLocation(ON_3dPoint(1, 2, 3));
  vp.SetCameraDirection(ON_3dVector(0, 1, 0));
  vp.SetCameraUp(ON_3dVector(0, 0, 1));
  vp.SetFrustum(left, right, bottom, top, 1, 1000);
  vp.SetCameraUpLock(twoPoint);
  return vp;
}

inline const ON_Viewport kPerspective = makeViewport(ON::perspective_view);
inline const ON_Viewport kParallel = makeViewport(ON::parallel_view);
inline const ON_Viewport kTwoPoint = makeViewport(ON::perspective_view, true, -0.5, 1.5, -0.25, 1.25);

}  // namespace cameratest
