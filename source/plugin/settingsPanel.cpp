/*
 * Builds the settings dialog and answers its version button. showSettingsDialog runs a modal
 * NimbCWxDialog whose container buildSettingsPanel fills with a centred button and the
 * current-version text, binding the button to onCheckVersion with that version captured.
 * onCheckVersion reads only the stored update reply through parseUpdateInfo, offers a newer
 * version and, on OK, opens its address and reports a "management" event on both channels. Once
 * the dialog is gone, a "setting" event is reported.
 */
#include "settingsPanel.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "nimbLiveSyncPlugIn.h"
#include "nimbTexts.h"
#include "rhinoSdk.h"
#include "textConvert.h"
#include "updateCheck.h"
#include "usageEvents.h"
#include "usageReporter.h"

namespace {

constexpr const wchar_t* kBoxCaption = L"Rhino Nimb ZariRida";

// Before OnLoadPlugIn has stored the plug-in object, the instance is null and the compiled-in
// kPlugInVersion is shown instead.
std::wstring currentPlugInVersion() {
  CNimbLiveSyncPlugIn* plugIn = plugInInstance();
  return plugIn != nullptr ? std::wstring(plugIn->PlugInVersion()) : ansiCharsToWide(kPlugInVersion, -1);
}

}  // namespace

void buildSettingsPanel(NimbCWxDialog::wxNativeContaienrWindowCDlg* container) {
  container->SetTitle(chineseOr(L"Rhino Nimb 设置", L"Rhino Nimb Settings"));

  auto* outer = new wxBoxSizer(wxVERTICAL);
  auto* panel =
      new wxPanel(container, wxID_ANY, wxPoint(5, 5), wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
  auto* inner = new wxBoxSizer(wxVERTICAL);
  auto* button = new wxButton(panel, wxID_ANY, chineseOr(L"检测版本", L"CHECK VERSION"), wxDefaultPosition,
                              wxDefaultSize, 0, wxDefaultValidator, "button");
  const std::wstring version = currentPlugInVersion();
  auto* text = new wxStaticText(panel, wxID_ANY,
                                fmt::format(fmt::runtime(chineseOr(L"当前版本: {}", L"Current version: {}")), version),
                                wxDefaultPosition, wxDefaultSize, 0, "staticText");
  inner->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
  inner->Add(text, 0, wxALIGN_CENTER_HORIZONTAL | wxALIGN_CENTER_VERTICAL, 0);
  panel->SetSizer(inner);
  // Proportion 1 lets the panel take the container's spare room, with a 20-pixel border on every
  // side.
  outer->Add(panel, 1, wxALL, 20);
  container->SetSizer(outer);
  // Sized only after both sizers are attached, so the best size accounts for the button, the text
  // and the border.
  container->SetSize(container->GetBestSize());
  container->Centre(wxBOTH);

  // The version is captured by value, because the handler runs after this function and its local
  // string are gone.
  button->Bind(wxEVT_BUTTON, [version](wxCommandEvent&) { onCheckVersion(version); });
}

void onCheckVersion(const std::wstring& currentVersion) {
  UpdateInfo info = parseUpdateInfo();
  // A missing, unparsable or non-zero-code reply reads as invalid, so it is reported the same way
  // as "no upgrade": the current version is called the newest.
  if (!info.valid || !info.canUpgrade) {
    wxMessageBox(fmt::format(fmt::runtime(chineseOr(L"已经是最新版本: {}", L"This is already the newest version: {}")),
                             currentVersion),
                 kBoxCaption, wxOK);
    return;
  }
  std::wstring text =
      fmt::format(fmt::runtime(chineseOr(L"新的可获得Nimb同步插件版本: {}\n当前的Nimb同步插件版本: {}",
                                         L"Latest Nimb Sync Version Available: {}\nCurrent Nimb Sync Version: {}")),
                  utf8ToWide(info.latestVersion), currentVersion);
  // Cancel, or closing the box, returns before anything is opened or reported.
  if (wxMessageBox(text, kBoxCaption, wxOK | wxCANCEL) != wxOK) return;
  bool opened = openDownloadAddress(info.address);
  UsageReporter event(usage_events::kManagement);
  // "success" means only that the shell accepted the address; an address refused by
  // isSafeDownloadAddress reports "fail".
  const char* result = opened ? usage_events::kResultSuccess : usage_events::kResultFail;
  event.ga.addProperty(usage_events::kOperation, usage_events::kOpUpgrade);
  event.ga.addProperty(usage_events::kResult, result);
  event.sensor.properties.setString(usage_events::kOperation, usage_events::kOpUpgrade);
  event.sensor.properties.setString(usage_events::kResult, result);
}

void showSettingsDialog() {
  {
    // The inner scope destroys the dialog before the usage event below is built.
    NimbCWxDialog dialog(RhinoApp().GetMainWnd(), buildSettingsPanel);
    dialog.DoModal();  // the dialog has no result to act on
  }
  UsageReporter event(usage_events::kSetting);
  // The "setting" event carries an empty operation and setting key on both channels.
  event.ga.addProperty(usage_events::kOperation, "");
  event.ga.addProperty(usage_events::kSettingKey, "");
  event.sensor.properties.setString(usage_events::kOperation, "");
  event.sensor.properties.setString(usage_events::kSettingKey, "");
}
