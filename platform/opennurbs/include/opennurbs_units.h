#pragma once

#include "opennurbs_defines.h"

class ON_UnitSystem {
 public:
  ON_UnitSystem() = default;
  explicit ON_UnitSystem(ON::LengthUnitSystem units) : m_units(units) {}

  ON::LengthUnitSystem UnitSystem() const { return m_units; }
  void SetUnitSystem(ON::LengthUnitSystem units) { m_units = units; }
  // Custom units only: metres in one unit.
  void SetCustomUnitSystem(double metersPerUnit) {
    m_units = ON::LengthUnitSystem::CustomUnits;
    m_customMetersPerUnit = metersPerUnit;
  }

  // Metres in one model unit; unsetReturnValue for no or unset units.
  double MetersPerUnit(double unsetReturnValue) const;
  // Beware: model units in one metre, the reciprocal of MetersPerUnit(ON_DBL_QNAN).
  double MetersPerUnit() const;

 private:
  ON::LengthUnitSystem m_units = ON::LengthUnitSystem::Millimeters;
  double m_customMetersPerUnit = 1.0;
};

// Metres in one unit of the given system, NaN for none/unset/custom.
double ON_MetersPerUnit(ON::LengthUnitSystem units);
