// The unit scale: renderer centimetres per model unit, for a document's unit system. Pure; any
// thread.
//
// Two rules give the same scale for every usable unit system and differ only in where they fall
// back:
// - liveSyncUnitScale (unitScale.cpp), the push's rule in both deliverables (geometry, cameras,
//   block duplicates): 100 over the model units per metre.
// - centimetersPerUnit, the export's and the SendLights and SendScenes commands' rule, which is
//   the deliverable's own: Rhino 8 takes 100 times the metres per unit (unitScale8.cpp), Rhino 7
//   the push's rule (unitScale7.cpp).
// - commandUnitScale, the SendLights and SendScenes commands' rule: centimetersPerUnit in Rhino 8;
//   in Rhino 7 100 over the model units per metre without the push's small-value fallback, so a
//   model in very large units (light-years, parsecs) keeps its lights and scenes where they are.
// All give 100 for a document without usable units (no units, or a value that is not a number,
// zero or infinite), which would otherwise put the whole model, its lights and its scenes at NaN
// or infinity.
#pragma once

#include "opennurbs.h"

// 100 / (model units per metre); 100 when that value is below 1e-12 in magnitude or not a number.
float liveSyncUnitScale(const ON_UnitSystem& units);

// Rhino 8: 100 x (metres per unit); 100 when that is not a number or not above 1e-12.
// Rhino 7: liveSyncUnitScale.
float centimetersPerUnit(const ON_UnitSystem& units);

// Rhino 8: centimetersPerUnit. Rhino 7: 100 / (model units per metre); 100 when that is not a
// number or not above 1e-12.
float commandUnitScale(const ON_UnitSystem& units);
