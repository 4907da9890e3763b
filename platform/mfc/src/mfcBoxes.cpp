// Message boxes and task dialogs shown for real when the host runs interactively: a GTK
// message dialog with the box's buttons. Registered with the win32 stand-in when this library
// is loaded; without a display the win32 stand-in asks on the terminal instead.
#include <gtk/gtk.h>

#include <string>

#include "win32HostBoxes.h"
#include "windows.h"

namespace {

std::string utf8(const std::wstring& text) {
  std::string out;
  for (wchar_t ch : text) {
    auto c = static_cast<std::uint32_t>(ch);
    char buffer[8];
    int n = g_unichar_to_utf8(c, buffer);
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return out;
}

int gtkPresenter(const win32host::ShownBox& box) {
  if (!gtk_init_check(nullptr, nullptr)) return 0;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  if (box.icon == static_cast<int>(MB_ICONERROR)) type = GTK_MESSAGE_ERROR;
  if (box.icon == static_cast<int>(MB_ICONWARNING)) type = GTK_MESSAGE_WARNING;
  if (box.icon == static_cast<int>(MB_ICONINFORMATION)) type = GTK_MESSAGE_INFO;
  if (box.icon == static_cast<int>(MB_ICONQUESTION)) type = GTK_MESSAGE_QUESTION;
  const std::wstring& primary = box.instruction.empty() ? box.text : box.instruction;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", utf8(primary).c_str());
  if (!box.instruction.empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", utf8(box.text).c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), utf8(box.caption).c_str());
  for (const auto& button : box.buttons) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), utf8(button.text).c_str(), button.id);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), box.defaultButton);
  int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  for (const auto& button : box.buttons) {
    if (button.id == response) return response;
  }
  // Closed by the window's close box: Cancel when the box has one, else its default button.
  for (const auto& button : box.buttons) {
    if (button.id == IDCANCEL) return IDCANCEL;
  }
  return box.defaultButton;
}

const bool registered = [] {
  win32host::setBoxPresenter(gtkPresenter);
  return true;
}();

}  // namespace
