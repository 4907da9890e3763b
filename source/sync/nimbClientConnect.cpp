// The connect step of a sync session and the legacy-project confirmation.
#include <fmt/xchar.h>

#include <exception>
#include <string>
#include <string_view>

#include "NimbPlugin.h"
#include "failureBoundary.h"
#include "nimbClient.h"
#include "nimbLog.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "plugInIdentity.h"
#include "progressCallback.h"
#include "rhinoSdk.h"
#include "taskDialogBox.h"
#include "textConvert.h"
#include "uiThread.h"
#include "windows.h"

namespace {

constexpr VersionNumber kRequiredRenderer{2, 7, 0, 0};
constexpr const wchar_t* kRequiredRendererText = L"2.7";
constexpr const char* kHostName = "Rhino";
constexpr int kMetaDataEntity = 3;
constexpr int kCodeLaunchManually = 7;

// The start code of the renderer, or its refusal for being too old (nullopt: refused, the user
// has been told).
std::optional<int> startRenderer(CRhinoDoc* document) {
  // Anything that fails on the way leaves the user to start the renderer by hand.
  std::optional<int> code = kCodeLaunchManually;
  runGuarded("Starting the renderer failed", [&] {
    RhinoProgressCallback meter(document);
    // The meter must leave the status bar however these steps end, exceptions included.
    ProgressMeterScope shown(meter, 1, txtRunRenderer);
    meter.setPosition(1);

    const int started = StartLinkNimbRender(document != nullptr ? document->GetPathName() : L"");

    shown.end();

    const std::string text = NimbClient::getRenderVersion();
    VersionNumber renderer;
    parseVersionNumber(renderer, text.data(), text.data() + text.size());
    if (renderer < kRequiredRenderer) {
      const std::wstring message =
          fmt::format(fmt::runtime(std::wstring_view(txtRendererTooOld)), kRequiredRendererText);
      RhinoMessageBox(message.c_str(), plugInDisplayName(), MB_ICONERROR);
      code = std::nullopt;
      return;
    }
    code = started;
  });
  return code;
}

}  // namespace

bool NimbClient::connectRenderer() {
  requireUiThread(UiOperation::controllerConnect);
  // A session the library could not create would make every call below act on nothing.
  if (session == nullptr) {
    NIMB_LOG_ERROR("No renderer session to connect");
    checkResultCode(kCodeLaunchManually);
    return false;
  }

  const auto startCode = startRenderer(document);
  if (!startCode) return false;
  if (!checkResultCode(*startCode)) return false;

  SetGenMatInstances(session, true);
  const wchar_t* path = document != nullptr ? document->GetPathName() : L"";
  if (path != nullptr && *path != L'\0') SetModelFilePath(session, path);

  if (archieveUsingLegacyTexAlgo(session) && !confirmLegacySync()) return false;

  const std::wstring version = multiByteToWide(CP_THREAD_ACP, kPlugInVersion, -1);
  const std::wstring region = multiByteToWide(CP_THREAD_ACP, kRegionTag, -1);
  const std::wstring pluginInfo = multiByteToWide(CP_THREAD_ACP, kHostName, -1) + L"-" + version + L"-" + region;
  NimbSetDccPluginInfo(pluginInfo.c_str());

  NimbResetEntityProperty(session, kMetaDataEntity, L"");
  NimbSetEntityStringProperty(session, kMetaDataEntity, L"", L"dcc_version", L"Rhino");
  const std::wstring pluginVersion = version + L"-" + region;
  NimbSetEntityStringProperty(session, kMetaDataEntity, L"", L"plugin_version", pluginVersion.c_str());
  NimbSendMetaData(session);

  // Read back only for the log: what the project says about earlier syncs.
  getNimbProjectMetaData(session);

  if (!checkResultCode(NimbInitMeshSyncClient("127.0.0.1", 1234, 90000, "rhino"))) return false;

  NimbSetSceneSettings(session, 1.0f, 3, 0);

  // Code 10 (busy) has no message: a busy renderer fails the connect silently.
  return checkResultCode(NimbProcessedSyncConnect(session));
}

bool confirmLegacySync() {
  TaskDialogBox box(RhinoApp().MainWnd(), txtLegacyUvNotice, txtInformation, MB_ICONINFORMATION);
  box.setYesNoButtons(chineseOr(L"同步", L"Sync"), chineseOr(L"取消", L"Cancel"));
  box.setContent(txtNewUvNotice);
  return box.show() == IDYES;
}
