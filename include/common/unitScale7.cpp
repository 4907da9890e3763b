// Rhino 7: the export takes the push's unit scale; the SendLights and SendScenes commands take
// 100 over the model units per metre, falling back only where that is no usable number.
#include <cmath>

#include "unitScale.h"

float centimetersPerUnit(const ON_UnitSystem& units) { return liveSyncUnitScale(units); }

float commandUnitScale(const ON_UnitSystem& units) {
  const double scale = 100.0 / units.MetersPerUnit();
  if (!std::isfinite(scale) || scale <= 1e-12) return 100.0f;
  return static_cast<float>(scale);
}
