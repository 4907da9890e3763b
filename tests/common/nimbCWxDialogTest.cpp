// The wx dialog host on a real window (run under a display, e.g. xvfb-run). The module's MFC
// application object starts wxWidgets first, as in the host.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <cstdlib>
#include <cstring>

#include "mfcHost.h"
#include "wxTestEnvironment.h"
#include "nimbCWxDialog.h"
#include "nimbWxApp.h"

namespace {

using nimbtest::WxEnvironment;

class WxDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WxEnvironment::started) GTEST_SKIP() << "no display: wxWidgets did not start";
  }
  void TearDown() override { mfchost::setDialogShownListener({}); }
};

TEST(NimbCWxDialogTemplate, Bytes) {
  NimbCWxDialog dialog(nullptr, {});
  unsigned char buffer[NimbCWxDialog::kTemplateSize];
  std::memset(buffer, 0xAB, sizeof buffer);
  dialog.fillDialogTemplate(buffer);
  const unsigned char expected[24] = {
      0x80, 0x00, 0xC8, 0x90,         // WS_POPUP WS_VISIBLE WS_CAPTION WS_SYSMENU DS_MODALFRAME
      0,    0,    0,    0,            // extended style
      0,    0,                        // no controls
      34,   0,    22,   0,            // position
      0xF4, 0x01, 0xF4, 0x01,         // 500 by 500
      0,    0,    0,    0,    0, 0};  // menu, class, title
  EXPECT_EQ(std::memcmp(buffer, expected, sizeof expected), 0);
}

// Starting the module's MFC application object started wxWidgets with the plug-in's wx
// application, created through the factory registered at static construction.
TEST_F(WxDialog, ApplicationObjectsStartWxWidgets) {
  EXPECT_NE(dynamic_cast<NimbWxApp*>(wxTheApp), nullptr);
  EXPECT_EQ(AfxGetApp(), &nimbMfcWinApp());
  EXPECT_NE(AfxGetInstanceHandle(), nullptr);
  EXPECT_EQ(nimbMfcWinApp().m_pszAppName, nullptr);
}

TEST_F(WxDialog, EmptyBuilderShowsTheTemplateSizeAndTheCloseBoxGives2) {
  NimbCWxDialog dialog(nullptr, {});
  int width = 0, height = 0;
  mfchost::setDialogShownListener([&](HWND window) {
    mfchost::dialogSize(window, &width, &height);
    mfchost::closeDialog(window);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(width, 500 * mfchost::kDialogBaseUnitX / 4);
  EXPECT_EQ(height, 500 * mfchost::kDialogBaseUnitY / 8);
  EXPECT_TRUE(mfchost::openDialogs().empty());
}

// Settings-like content: a sizer with a text and a button that ends the dialog.
struct Content {
  wxButton* button = nullptr;
  NimbCWxDialog::wxNativeContaienrWindowCDlg* container = nullptr;
};

NimbCWxDialog::Builder settingsContent(NimbCWxDialog*& dialog, Content& content) {
  return [&dialog, &content](NimbCWxDialog::wxNativeContaienrWindowCDlg* container) {
    content.container = container;
    container->SetTitle("Rhino Nimb Settings");
    auto* panel = new wxPanel(container);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(panel, wxID_ANY, "Current version: 1.1.2.0005"), 0, wxALL, 20);
    content.button = new wxButton(panel, wxID_ANY, "CHECK VERSION");
    sizer->Add(content.button, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 20);
    panel->SetSizer(sizer);
    content.button->Bind(wxEVT_BUTTON, [&dialog](wxCommandEvent&) { dialog->EndDialog(5100); });
    wxSize best = panel->GetBestSize();
    container->SetClientSize(best);
    panel->SetSize(container->GetClientSize());
  };
}

TEST_F(WxDialog, ContentEndsTheDialogWithItsCodeAndSetsTheCaption) {
  NimbCWxDialog* self = nullptr;
  Content content;
  NimbCWxDialog dialog(nullptr, settingsContent(self, content));
  self = &dialog;
  std::wstring title;
  bool maximized = true;
  mfchost::setDialogShownListener([&](HWND window) {
    title = mfchost::dialogTitle(window);
    maximized = content.container->IsMaximized();
    wxCommandEvent click(wxEVT_BUTTON, content.button->GetId());
    click.SetEventObject(content.button);
    wxPostEvent(content.button, click);
  });
  EXPECT_EQ(dialog.DoModal(), 5100);
  EXPECT_EQ(title, L"Rhino Nimb Settings");
  EXPECT_FALSE(maximized);
}

// NIMB_DIALOG_SCREENSHOT=<file.png> saves a picture of the screen while the dialog shows.
TEST_F(WxDialog, ContentIsShownUntilTheUserCloses) {
  NimbCWxDialog* self = nullptr;
  Content content;
  NimbCWxDialog dialog(nullptr, settingsContent(self, content));
  self = &dialog;
  const char* screenshot = std::getenv("NIMB_DIALOG_SCREENSHOT");
  mfchost::setDialogShownListener([&](HWND window) {
    if (screenshot == nullptr) {
      mfchost::closeDialog(window);
      return;
    }
    // Let the content paint, then take the picture and close.
    for (int i = 0; i < 50; ++i) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      g_usleep(10000);
    }
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* picture =
        gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (picture != nullptr) {
      gdk_pixbuf_save(picture, screenshot, "png", nullptr, nullptr);
      g_object_unref(picture);
    }
    mfchost::closeDialog(window);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new WxEnvironment);
  return RUN_ALL_TESTS();
}
