/*
 * Returns 100 divided by metres per unit, or 100 when unusable.
 */
#include "unitScale.h"

#include <cmath>

float liveSyncUnitScale(const ON_UnitSystem& units) {
  const double u = units.MetersPerUnit();
  if (!std::isfinite(u) || std::fabs(u) < 1e-12) return 100.0f;
  return static_cast<float>(100.0 / u);
}
