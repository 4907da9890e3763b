// The unit scale of the SendLights and SendScenes commands in the Rhino 7 deliverable: 100 over
// the model units per metre.
#include <cmath>

#include "commandUnitScale.h"

float commandUnitScale(const ON_UnitSystem& units) {
  const double scale = 100.0 / units.MetersPerUnit();
  // A document without units would put every light and scene at NaN or infinity.
  if (!std::isfinite(scale) || scale <= 1e-12) return 100.0f;
  return static_cast<float>(scale);
}
