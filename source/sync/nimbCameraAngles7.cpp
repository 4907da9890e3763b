// Rhino 7: a two-point perspective camera reports the same angles as a perspective one.
#include "nimbCameraSender.h"

CameraAngles twoPointAngles(const ON_Viewport& viewport, const ON_Xform&) { return perspectiveAngles(viewport); }
