// What the user sees for each renderer result code, in both languages, and the install-folder
// chooser that code 1 offers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "NimbPlugin.h"
#include "nimbClient.h"
#include "nimbPluginRecorder.h"
#include "plugInFolder.h"
#include "rhinoHost.h"
#include "testSupport.h"
#include "win32Host.h"
#include "win32HostBoxes.h"
#include "win32HostFolders.h"
#include "windows.h"

namespace {

using nimbtest::kRhino7;
// The Windows language ids for English (United States) and Chinese (Simplified), chosen by the
// system default language.
constexpr LANGID kEnglish = 0x0409;
constexpr LANGID kChinese = 0x0804;

// The box as the user sees it: Rhino 8 titles a Windows box after Rhino, Rhino 7 shows Rhino's box.
std::string expectedKind() { return kRhino7 ? "RhinoMessageBox" : "MessageBoxW"; }
// Rhino 8 prefixes the caption with the application's name; Rhino 7 shows the caption alone.
std::wstring expectedTitle(const std::wstring& caption) { return kRhino7 ? caption : L"Rhinoceros 8 " + caption; }

// A null english means the code shows no box; flags are the buttons the box offers.
struct CodeCase {
  int code;
  const wchar_t* english;  // null: no box
  const wchar_t* chinese;
  UINT flags;
};

// Every test starts with empty box and folder queues and no recorded dialogs; TearDown clears the
// language and any unused answers so they cannot leak into the next test.
class ResultMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    nimbrecorder::reset();
    win32host::clearShownBoxes();
    win32host::clearBoxAnswers();
    win32host::clearFolderAnswers();
    win32host::clearShownFolderBrowsers();
  }
  void TearDown() override {
    win32host::setSystemDefaultLangID(0);
    win32host::clearBoxAnswers();
    win32host::clearFolderAnswers();
    nimbrecorder::reset();
  }
};

TEST_F(ResultMessages, EveryCodeInBothLanguages) {
  // Only codes 1 to 9 show a box; 0, unknown codes, negative codes and the smallest int show none.
  const CodeCase cases[] = {
      {0, nullptr, nullptr, 0},
      {1,
       L"Failed to start the Nimb Render! Failed to find the Nimb Render installation path. Click OK to manually "
       L"specify the installation directory.",
       L"启动Nimb渲染器失败! 未能找到Nimb渲染器安装路径。点击\"确定\"手动指定安装目录。", MB_OKCANCEL},
      {2, L"The Nimb Render is not opening", L"未开启Nimb渲染器", MB_OK},
      {3, L"Please install the latest version of Nimb Render", L"版本不支持", MB_OK},
      {4, L"Please retry after exit rendering mode or finish the rendering within Nimb Render",
       L"渲染器正在工作中,请稍后重试", MB_OK},
      {5, L"Please retry after Nimb Render finish update", L"渲染器正在升级,请升级完成后重试", MB_OK},
      {6, L"Cancelled by the user", L"用户取消", MB_OK},
      {7, L"Please launch Nimb Render manually then sync again", L"请先启动Nimb渲染器到欢迎页后重新联动", MB_OK},
      {8, L"Network error, please check the status of network connection", L"网络错误", MB_OK},
      {9, L"NimbThe model association with the Nimb Render has been broken", L"与Nimb渲染器的模型关联已断开", MB_OK},
      {10, nullptr, nullptr, 0},
      {11, nullptr, nullptr, 0},
      {-1, nullptr, nullptr, 0},
      {-2147483647 - 1, nullptr, nullptr, 0},
  };
  for (LANGID lang : {kEnglish, kChinese}) {
    win32host::setSystemDefaultLangID(lang);
    for (const auto& c : cases) {
      win32host::clearShownBoxes();
      // Code 1 asks OK or Cancel; the queued IDCANCEL answers it, so no folder chooser opens.
      if (c.code == 1) win32host::queueBoxAnswer(IDCANCEL);
      // Only code 0 counts as success; every other code returns false whether or not a box is
      // shown.
      EXPECT_EQ(NimbClient::checkResultCode(c.code), c.code == 0) << c.code;
      const auto boxes = win32host::shownBoxes();
      const wchar_t* text = lang == kChinese ? c.chinese : c.english;
      if (text == nullptr) {
        EXPECT_TRUE(boxes.empty()) << c.code;
        continue;
      }
      ASSERT_EQ(boxes.size(), 1u) << c.code << " " << lang;
      EXPECT_EQ(boxes[0].kind, expectedKind());
      EXPECT_EQ(boxes[0].text, text) << c.code;
      // The caption is the same "error" for every code, in both languages.
      EXPECT_EQ(boxes[0].caption, expectedTitle(L"error")) << c.code;
      EXPECT_EQ(boxes[0].flags, c.flags) << c.code;
      if (!kRhino7) {
        // In Rhino 8 the box is owned by the application's main window.
        EXPECT_EQ(boxes[0].owner, RhinoApp().MainWnd());
      }
    }
  }
  EXPECT_TRUE(win32host::shownFolderBrowsers().empty()) << "cancelling code 1 opens no chooser";
}

// The chosen folder is remembered in the strings file under the test root; it is removed before
// and after each test so none starts with a remembered path.
class InstallChooser : public ResultMessages {
 protected:
  void SetUp() override {
    ResultMessages::SetUp();
    nimbtest::useProgramFolderAsPlugInFolder();
    std::filesystem::remove(file);
    valid = std::filesystem::path(NIMB_TEST_ROOT_FOLDER) / "install folder";
    // A real folder is made so the chooser can answer with a path that exists.
    std::filesystem::create_directories(valid);
  }
  void TearDown() override {
    nimbtest::clearPlugInFolder();
    std::filesystem::remove(file);
    ResultMessages::TearDown();
  }
  const std::filesystem::path file = std::filesystem::path(NIMB_TEST_ROOT_FOLDER) / "nimb_render_folder.strings";
  std::filesystem::path valid;
};

TEST_F(InstallChooser, RefusedFolderThenAcceptedOneIsRemembered) {
  win32host::setSystemDefaultLangID(kEnglish);
  nimbrecorder::useRenderer(1);  // live: a folder is accepted when it holds nimb-render
  // Copying the renderer executable into the folder makes it the one the renderer accepts.
  std::filesystem::copy_file(NIMB_RENDER_EXE, valid / "nimb-render", std::filesystem::copy_options::overwrite_existing);
  win32host::queueBoxAnswer(IDOK);
  win32host::queueFolderAnswer(L"/nonexistent/renderer");
  win32host::queueFolderAnswer(valid.wstring());

  // Even a remembered folder fails the result, since the renderer was not started.
  EXPECT_FALSE(NimbClient::checkResultCode(1)) << "the user has to start again";

  const auto boxes = win32host::shownBoxes();
  // Three boxes in order: code 1's question, the refusal of the nonexistent folder, and the
  // success notice.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].flags, MB_OKCANCEL);
  EXPECT_EQ(boxes[1].kind, "RhinoMessageBox");
  EXPECT_EQ(boxes[1].text, L"This path is incorrect!");
  EXPECT_EQ(boxes[1].caption, L"error");
  EXPECT_EQ(boxes[2].kind, expectedKind());
  EXPECT_EQ(boxes[2].text, L"The installation directory was successfully specified. Please try again.");
  EXPECT_EQ(boxes[2].caption, expectedTitle(L""));
  EXPECT_EQ(boxes[2].flags, MB_OK);

  const auto browsers = win32host::shownFolderBrowsers();
  ASSERT_EQ(browsers.size(), 2u);
  EXPECT_EQ(browsers[0].title, L"Choose Nimb Render install path:");
  EXPECT_EQ(browsers[0].flags, 8u);
  EXPECT_EQ(browsers[0].owner, nullptr);
  // Each folder list the chooser returned must have been freed, so none is left alive.
  EXPECT_EQ(win32host::liveItemIdLists(), 0) << "every folder list is freed";

  // The file holds the folder path as UTF-8 with no trailing line break.
  EXPECT_EQ(nimbtest::readFile(file), valid.string()) << "UTF-8, no line break";
}

TEST_F(InstallChooser, ChineseRefusalAndCancelWriteNothing) {
  win32host::setSystemDefaultLangID(kChinese);
  // The renderer refuses every path, so even the existing folder is turned down.
  nimbrecorder::setRenderPathAccepted(false);
  win32host::queueBoxAnswer(IDOK);
  win32host::queueFolderAnswer(valid.wstring());
  // A folder name with a line break cannot be the remembered one-line path: refused unasked.
  win32host::queueFolderAnswer(L"/tmp/a\nb");
  win32host::queueFolderAnswer(L"");  // cancel

  EXPECT_FALSE(NimbClient::checkResultCode(1));
  const auto boxes = win32host::shownBoxes();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[1].text, L"此安装路径不正确!");
  EXPECT_EQ(boxes[1].caption, L"error");
  // The line-break folder gets the same refusal as the renderer's, although the renderer is never
  // asked about it.
  EXPECT_EQ(boxes[2].text, L"此安装路径不正确!");
  EXPECT_FALSE(std::filesystem::exists(file));
  int setPathCalls = 0;
  for (const auto& c : nimbrecorder::calls()) setPathCalls += c.name == "SetNimbRenderPath";
  // One path call: the existing folder reached the renderer, the line-break folder was refused
  // before asking, and the empty answer cancelled.
  EXPECT_EQ(setPathCalls, 1);
}

}  // namespace
