// Host controls of the MFC stand-in; the plug-in never calls these.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "afxwin.h"

namespace mfchost {

// Starts every registered application object not yet started (InitInstance); returns false when
// one of them failed. stopApplications runs ExitInstance on the started ones, newest first.
bool startApplications();
void stopApplications();

}  // namespace mfchost
