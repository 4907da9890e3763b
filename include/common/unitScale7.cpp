// Rhino 7: the export and the SendLights and SendScenes commands take the push's unit scale.
#include "unitScale.h"

float centimetersPerUnit(const ON_UnitSystem& units) { return liveSyncUnitScale(units); }
