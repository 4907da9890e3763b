#include "nimbLiveSyncPlugIn.h"

#include <wx/app.h>
#include <wx/intl.h>
#include <wx/translation.h>

#include <filesystem>

#include "NimbPlugin.h"
#include "failureBoundary.h"
#include "gaBridge.h"
#include "nimbClient.h"
#include "nimbLog.h"
#include "nimbLogger.h"
#include "nimbReporter.h"
#include "nimbRhTimerUtil.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "settingsPanel.h"
#include "stdpaths.h"
#include "textConvert.h"
#include "uiThread.h"
#include "updateCheck.h"
#include "usageEvents.h"

namespace {

CNimbLiveSyncPlugIn* storedInstance = nullptr;

// The plug-in's part of the sync commands, handed to the session controller at load.
class ControllerServices final : public PlugInServices {
 public:
  explicit ControllerServices(const CNimbLiveSyncPlugIn& plugIn) : plugIn(plugIn) {}
  bool promptUpdateOnce() override {
    requireUiThread(UiOperation::updatePrompt);
    return ::promptUpdateOnce();
  }
  void showSettingsDialog() override {
    requireUiThread(UiOperation::settingsDialog);
    ::showSettingsDialog();
  }
  ON_wString aboutText() const override { return plugIn.aboutText(); }

 private:
  const CNimbLiveSyncPlugIn& plugIn;
};

void setUpTranslations() {
  static bool prefixAdded = false;
  if (!prefixAdded) {
    wxFileTranslationsLoader::AddCatalogLookupPathPrefix(wxString(joinPath(plugInFolderPath(), "locales")));
    prefixAdded = true;
  }
  wxTranslations::Set(new wxTranslations());  // frees an earlier one
  // Looking for a catalogue needs a running wx application, which the module's MFC application
  // object starts before the load. When it could not start (no display), wx's own texts stay
  // English instead of the load crashing.
  if (systemLanguageIsChinese() && wxTheApp != nullptr) {
    if (const wxLanguageInfo* zh = wxLocale::FindLanguageInfo("zh_CN"); zh != nullptr) {
      wxTranslations::Get()->AddCatalog("wxstd", static_cast<wxLanguage>(zh->Language));
    }
  }
}

}  // namespace

CNimbLiveSyncPlugIn* plugInInstance() { return storedInstance; }
void setPlugInInstance(CNimbLiveSyncPlugIn* plugIn) {
  storedInstance = plugIn;
  // The layers below ask for the folder without knowing the plug-in object: it is handed down.
  ON_wString folder;
  if (plugIn != nullptr) plugIn->GetPlugInFolder(folder);
  setPlugInFolderPath(folder.str());
}

const char* plugInBuildDateTime() { return __DATE__ "  " __TIME__; }

CNimbLiveSyncPlugIn::CNimbLiveSyncPlugIn() : version(ansiCharsToWide(kPlugInVersion, -1)) {}

GUID CNimbLiveSyncPlugIn::PlugInID() const { return ON_UuidFromString(kPlugInIdText); }
const wchar_t* CNimbLiveSyncPlugIn::PlugInName() const { return kPlugInName; }
const wchar_t* CNimbLiveSyncPlugIn::PlugInVersion() const { return version.Array(); }
CRhinoPlugIn::plug_in_load_time CNimbLiveSyncPlugIn::PlugInLoadTime() { return load_plug_in_at_startup; }

ON_wString CNimbLiveSyncPlugIn::aboutText() const {
  std::wstring built = ansiCharsToWide(plugInBuildDateTime(), -1);
  return ON_wString::FormatToString(L"%s %s (%s) %s\n", PlugInName(), PlugInVersion(), built.c_str(), L"");
}

// Nothing may leave the plug-in by an exception, of whatever type: the host would be left with a
// half-loaded plug-in. A step that throws ends the load, which the host then sees as failed. The
// boundary is a function-try-block so that the load's own log lines name this function.
BOOL CNimbLiveSyncPlugIn::OnLoadPlugIn() try {
  requireUiThread(UiOperation::plugInLoad);
  setPlugInInstance(this);
  NimbClient::setPlugInServices(&plugInServices());

  wchar_t logDir[1025] = {};
  NimbGetLogDir(logDir, 1024);
  // The file system takes UTF-8 here, so the folder is converted without the locale: a
  // locale-dependent narrowing would throw or lose characters the folder name may hold.
  std::string folder = wideToUtf8(std::wstring(logDir, wcsnlen(logDir, 1024)));
  setupLogger((std::filesystem::path(folder) / "rhino.log").string());

  NIMB_LOG_INFO("****************** STARTUP Rhino-{} NimbLiveSyncPlugin-{}.{}", RhinoVersion::VersionQuartetString(),
                kRegionTag, kPlugInVersion);

  // The analytics bridge is required: without it the plug-in does not load. Nothing may escape
  // into the host, so the failure is logged and reported as a failed load.
  const bool analyticsReady = runGuarded("Plug-in not loaded, the analytics bridge is unavailable", [] {
    initGa("Rhino");
    initCommonReportProperties();
    {
      NimbReporterGA launch(usage_events::kLaunch);
      launch.addProperty(usage_events::kNimbVersion, NimbClient::getRenderVersion());
    }  // sent here
  });
  if (!analyticsReady) {
    printLineWithPrefix(txtAnalyticsModuleMissing);
    return FALSE;
  }

  // Blocks the load until the update service answered or the transfer limit (2 s) passed.
  requestUpdateInfo();

  RhinoApp().Print(L"%s", aboutText().Array());

  // The handle is kept open for the life of the process on purpose: the name marks a running
  // plug-in for other processes. Failure or an existing mutex changes nothing.
  CreateMutexW(nullptr, FALSE, kNamedMutex);

  setUpTranslations();
  return TRUE;
} catch (...) {
  logCaughtFailure("Failed to load the plug-in");
  return FALSE;
}

void CNimbLiveSyncPlugIn::OnUnloadPlugIn() {
  requireUiThread(UiOperation::plugInUnload);
  NIMB_LOG_INFO("****************** SHUTDOWN Rhino-{} NimbLiveSyncPlugin-{}.{}", RhinoVersion::VersionQuartetString(),
                kRegionTag, kPlugInVersion);
  // No deferred call may fire once the module's code is going away.
  NimbRhTimerUtil::killAll();
  shutdownLogger();
}

// The one plug-in object, built when the module is loaded.
CNimbLiveSyncPlugIn thePlugIn;

PlugInServices& plugInServices() {
  static ControllerServices services(thePlugIn);
  return services;
}
