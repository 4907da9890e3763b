// Rhino 8: the export and the SendLights and SendScenes commands take 100 times the model's
// metres per unit.
#include <cmath>

#include "unitScale.h"

float centimetersPerUnit(const ON_UnitSystem& units) {
  const double scale = units.MetersPerUnit(ON_DBL_QNAN) * 100.0;
  if (!std::isfinite(scale) || scale <= 1e-12) return 100.0f;
  return static_cast<float>(scale);
}

float commandUnitScale(const ON_UnitSystem& units) { return centimetersPerUnit(units); }
