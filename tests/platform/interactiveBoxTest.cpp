// Boxes shown for real (the host running interactively): a GTK message dialog with the box's
// buttons, answered here by pressing one of them. Needs a display (xvfb-run).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "afxwin.h"
#include "commctrl.h"
#include "win32HostBoxes.h"
#include "windows.h"

namespace {

struct Press {
  int response;
  std::vector<int> ids;  // buttons whose labels are read
  std::string title;
  std::vector<std::string> labels;
};

// Presses the button with that response in the first message dialog found.
gboolean pressButton(gpointer data) {
  auto* press = static_cast<Press*>(data);
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it != nullptr; it = it->next) {
    if (!GTK_IS_MESSAGE_DIALOG(it->data) || !gtk_widget_get_visible(GTK_WIDGET(it->data))) continue;
    press->title = gtk_window_get_title(GTK_WINDOW(it->data));
    for (int id : press->ids) {
      GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(it->data), id);
      press->labels.push_back(button != nullptr ? gtk_button_get_label(GTK_BUTTON(button)) : "(none)");
    }
    gtk_dialog_response(GTK_DIALOG(it->data), press->response);
    g_list_free(windows);
    return G_SOURCE_REMOVE;
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

class InteractiveBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mfc stand-in installs the dialog presenter when it is loaded (the host always loads it).
    (void)AfxGetApp();
    if (!gtk_init_check(nullptr, nullptr)) GTEST_SKIP() << "no display";
    win32host::clearShownBoxes();
    win32host::setInteractive(true);
  }
  void TearDown() override { win32host::setInteractive(false); }
};

TEST_F(InteractiveBoxes, MessageBoxAnswersThePressedButton) {
  Press press{IDNO, {IDYES, IDNO}, {}, {}};
  g_timeout_add(20, pressButton, &press);
  EXPECT_EQ(MessageBoxW(nullptr, L"Send the model?", L"Nimb ZariRida", MB_YESNO | MB_ICONWARNING), IDNO);
  EXPECT_EQ(press.title, "Nimb ZariRida");
  EXPECT_EQ(press.labels, (std::vector<std::string>{"Yes", "No"}));
  ASSERT_EQ(win32host::shownBoxes().size(), 1u);
  EXPECT_EQ(win32host::shownBoxes()[0].answer, IDNO);
}

TEST_F(InteractiveBoxes, TaskDialogShowsCustomButtonTexts) {
  HMODULE comctl = LoadLibraryW(L"comctl32.dll");
  auto taskDialog = reinterpret_cast<PFN_TaskDialogIndirect>(GetProcAddress(comctl, "TaskDialogIndirect"));
  ASSERT_NE(taskDialog, nullptr);
  TASKDIALOG_BUTTON custom[] = {{IDYES, L"同步"}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.pszWindowTitle = L"提示";
  config.pszContent = L"content";
  config.dwCommonButtons = TDCBF_NO_BUTTON;
  config.cButtons = 1;
  config.pButtons = custom;
  Press press{IDYES, {IDYES, IDNO}, {}, {}};
  g_timeout_add(20, pressButton, &press);
  int pressed = 0;
  EXPECT_EQ(taskDialog(&config, &pressed, nullptr, nullptr), S_OK);
  EXPECT_EQ(pressed, IDYES);
  EXPECT_EQ(press.title, "提示");
  EXPECT_EQ(press.labels, (std::vector<std::string>{"同步", "No"}));
  FreeLibrary(comctl);
}

}  // namespace
