// The renderer's result codes and what the user is told about each.
#include <cwchar>
#include <fstream>
#include <string>

#include "NimbPlugin.h"
#include "nimbClient.h"
#include "nimbLog.h"
#include "nimbTexts.h"
#include "rhinoSdk.h"
#include "shlobj.h"
#include "stdpaths.h"
#include "textConvert.h"
#include "uiThread.h"
#include "windows.h"

namespace {

struct ResultText {
  const wchar_t* english;  // null: no box in English
  const wchar_t* chinese;  // null: no box in Chinese
};

// Index = result code 0..9.
constexpr ResultText kResultTexts[10] = {
    {nullptr, nullptr},
    {L"Failed to start the Nimb Render! Failed to find the Nimb Render installation path. Click OK to "
     L"manually specify the installation directory.",
     L"启动Nimb渲染器失败! 未能找到Nimb渲染器安装路径。点击\"确定\"手动指定安装目录。"},
    {L"The Nimb Render is not opening", L"未开启Nimb渲染器"},
    {L"Please install the latest version of Nimb Render", L"版本不支持"},
    {L"Please retry after exit rendering mode or finish the rendering within Nimb Render",
     L"渲染器正在工作中,请稍后重试"},
    {L"Please retry after Nimb Render finish update", L"渲染器正在升级,请升级完成后重试"},
    // A connection the user cancelled: the Chinese text has always been shown; the English side
    // says the same so that no language is left without a reason for the failure.
    {L"Cancelled by the user", L"用户取消"},
    {L"Please launch Nimb Render manually then sync again", L"请先启动Nimb渲染器到欢迎页后重新联动"},
    {L"Network error, please check the status of network connection", L"网络错误"},
    {L"NimbThe model association with the Nimb Render has been broken", L"与Nimb渲染器的模型关联已断开"},
};

constexpr const wchar_t* kErrorCaption = L"error";
constexpr const wchar_t* kChooserTitle = L"Choose Nimb Render install path:";
constexpr const char* kInstallPathFile = "nimb_render_folder.strings";

// The folder the browser answered, or empty for a cancel. The item list is freed here.
std::wstring browseForFolder() {
  BROWSEINFOW info{};
  info.hwndOwner = nullptr;
  info.pidlRoot = nullptr;
  info.lpszTitle = kChooserTitle;
  info.ulFlags = BIF_RETURNFSANCESTORS;
  PIDLIST_ABSOLUTE list = SHBrowseForFolderW(&info);
  if (list == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  BOOL ok = SHGetPathFromIDListW(list, path);
  CoTaskMemFree(list);
  if (!ok) return {};
  return std::wstring(path, wcsnlen(path, MAX_PATH));
}

// A folder name with a control character (a line break above all) cannot be stored as the one
// line the remembered-path file holds, and no renderer installs there: refuse it as incorrect.
bool hasControlCharacter(const std::wstring& path) {
  for (wchar_t c : path) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

void rememberInstallPath(const std::wstring& folder) {
  const std::wstring root = plugInRootFolderPath();
  // Without a known plug-in folder the file would land in the working folder: leave it unwritten.
  if (root.empty()) {
    NIMB_LOG_WARN("Plug-in folder unknown; the renderer install path is not remembered");
    return;
  }
  // File names are bytes here: the UTF-8 form names the file without a locale-dependent conversion.
  std::ofstream out(wideToUtf8(joinPath(root, kInstallPathFile)), std::ios::out | std::ios::trunc);
  if (!out) return;  // the choice still holds for this run: the library accepted it
  out << wideToUtf8(folder);
}

}  // namespace

bool NimbClient::checkResultCode(int code) { return showResultMessage(code); }

bool NimbClient::showResultMessage(int code) {
  requireUiThread(UiOperation::controllerResultMessage);
  if (static_cast<unsigned>(code) > 9u) return false;
  if (code == 0) return true;
  const ResultText& t = kResultTexts[code];
  const wchar_t* text = chineseOr(t.chinese, t.english);
  if (code == 1) {
    if (showResultBox(text, kErrorCaption, MB_OKCANCEL) == IDOK && chooseInstallPath()) {
      showResultBox(chineseOr(L"成功指定安装目录。请重试。",
                              L"The installation directory was successfully specified. Please try again."),
                    L"", MB_OK);
    }
    return false;
  }
  if (text != nullptr) showResultBox(text, kErrorCaption, MB_OK);
  return false;
}

bool NimbClient::chooseInstallPath() {
  requireUiThread(UiOperation::controllerInstallPath);
  // Bounded by the user: every round shows a browser, and a cancel ends the loop.
  for (;;) {
    const std::wstring path = browseForFolder();
    if (path.empty()) return false;
    if (hasControlCharacter(path) || !SetNimbRenderPath(path.c_str())) {
      RhinoMessageBox(chineseOr(L"此安装路径不正确!", L"This path is incorrect!"), kErrorCaption, MB_OK);
      continue;
    }
    rememberInstallPath(path);
    return true;
  }
}
