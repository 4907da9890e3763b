// The unit scale of the SendLights and SendScenes commands: renderer centimetres per model unit.
// Rhino 8 computes 100 times the metres per unit, Rhino 7 100 over the units per metre
// (commandUnitScale8.cpp / commandUnitScale7.cpp). Both answer 100 for a document without units
// or a unit system that gives no usable value (zero, infinite or not a number), as the push's
// unit scale does, so no light or scene reaches the renderer at an infinite or NaN place.
#pragma once

#include "opennurbs.h"

float commandUnitScale(const ON_UnitSystem& units);
