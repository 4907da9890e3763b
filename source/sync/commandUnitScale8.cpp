// The unit scale of the SendLights and SendScenes commands in the Rhino 8 deliverable: 100 times
// the model's metres per unit.
#include <cmath>

#include "commandUnitScale.h"

float commandUnitScale(const ON_UnitSystem& units) {
  const double scale = units.MetersPerUnit(ON_DBL_QNAN) * 100.0;
  // A document without units answers NaN, which would put every light and scene at NaN.
  if (!std::isfinite(scale) || scale <= 1e-12) return 100.0f;
  return static_cast<float>(scale);
}
