// Rhino 8: a two-point perspective camera reports the angles of its clip transform, which take
// the frustum's shift into account.
#include <cmath>

#include "nimbCameraSender.h"

CameraAngles twoPointAngles(const ON_Viewport&, const ON_Xform& cameraToClip) {
  // A zero diagonal (no frustum) gives atan(inf) = 90 degrees per half, as the division says.
  return {static_cast<float>(2.0 * ON_DegreesFromRadians(std::atan(1.0 / cameraToClip[0][0]))),
          static_cast<float>(2.0 * ON_DegreesFromRadians(std::atan(1.0 / cameraToClip[1][1])))};
}
