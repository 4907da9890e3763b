// The Rhino 7 SDK service release this build is made against.
#include "sdkServiceRelease.h"
const unsigned int kSdkServiceRelease = 0x8C0467CDu;
