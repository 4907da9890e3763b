// The unit scale of the SendLights and SendScenes commands: renderer centimetres per model unit,
// computed as each deliverable does (commandUnitScale8.cpp / commandUnitScale7.cpp); 100 for a
// document without usable units.
#pragma once

#include "opennurbs.h"

float commandUnitScale(const ON_UnitSystem& units);
