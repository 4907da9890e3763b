// The Rhino 8 SDK service release this build is made against.
#include "sdkServiceRelease.h"
const unsigned int kSdkServiceRelease = 0x9000885Du;
