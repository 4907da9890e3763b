// The description functions the host reads from the module before it loads the plug-in.
#include "nimbLiveSyncPlugIn.h"
#include "sdkServiceRelease.h"

// Gives each export C linkage, so the host finds it by its unmangled name, and default visibility,
// so it is exported from the module.
#define NIMB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
constexpr const wchar_t* kDeveloperPhone = L"+1 415 555 0136";
}

// kPlugInName and kPlugInIdText come from plugInIdentity.h, which arrives through
// nimbLiveSyncPlugIn.h.
NIMB_EXPORT const wchar_t* RhinoPlugInName() { return kPlugInName; }
NIMB_EXPORT const wchar_t* RhinoPlugInDescription() { return L"Direct Link for Nimb Render"; }
NIMB_EXPORT const wchar_t* RhinoPlugInId() { return kPlugInIdText; }
// Unlike the wide-string exports, the version is a narrow string: the build date and time from
// plugInBuildDateTime, not a release number.
NIMB_EXPORT const char* RhinoPlugInVersion() { return plugInBuildDateTime(); }
NIMB_EXPORT const wchar_t* RhinoPlugInDeveloperOrganization() { return L"Nimb Render Inc."; }
NIMB_EXPORT const wchar_t* RhinoPlugInDeveloperAddress() { return L"100 Market Street, San Francisco, CA 94105"; }
NIMB_EXPORT const wchar_t* RhinoPlugInDeveloperCountry() { return L"United States"; }
NIMB_EXPORT const wchar_t* RhinoPlugInDeveloperPhone() { return kDeveloperPhone; }
// The fax entry hands back the same constant as the phone entry.
NIMB_EXPORT const wchar_t* RhinoPlugInDeveloperFax() { return kDeveloperPhone; }
NIMB_EXPORT const wchar_t* RhinoPlugInDeveloperEmail() { return L"support@nimbrender.com"; }
NIMB_EXPORT const wchar_t* RhinoPlugInDeveloperWebsite() { return L"https://www.nimbrender.com"; }
NIMB_EXPORT const wchar_t* RhinoPlugInUpdateURL() { return L"https://www.nimbrender.com/download"; }
// Both SDK numbers come from sdkServiceRelease.h; the service release is whichever of the
// per-deliverable definitions is linked into this module.
NIMB_EXPORT unsigned int RhinoPlugInSdkVersion() { return kSdkVersion; }
NIMB_EXPORT unsigned int RhinoPlugInSdkServiceRelease() { return kSdkServiceRelease; }
NIMB_EXPORT unsigned int RhinoPlugInMfcVersion() { return 0x0E00; }
NIMB_EXPORT unsigned int RhinoPlugInMscVersion() { return 1929; }
NIMB_EXPORT bool RhinoPlugInUsesMfc() { return true; }
