// Modal dialogs on a real GTK window. The window's GdkWindow is the dialog's HWND, the handle a
// wxNativeContainerWindow wraps on GTK. The modal loop turns the host's loop and GTK's (which
// also carries wxWidgets' events) until EndDialog.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "mfcHost.h"
#include "utf8Text.h"
#include "win32Host.h"

namespace {

struct DialogEntry {
  CDialog* dialog;
  GtkWidget* window;
  bool announced;
  int contentWidth = 0;  // the wrapped content's size right after OnInitDialog
  int contentHeight = 0;
};

std::vector<DialogEntry>& dialogs() {
  static std::vector<DialogEntry> list;
  return list;
}

std::function<void(HWND)>& shownListener() {
  static std::function<void(HWND)> listener;
  return listener;
}

std::function<void()>& createListener() {
  static std::function<void()> listener;
  return listener;
}

DialogEntry* findByHwnd(HWND hwnd) {
  for (auto& e : dialogs()) {
    if (e.window != nullptr && reinterpret_cast<HWND>(gtk_widget_get_window(e.window)) == hwnd) return &e;
  }
  return nullptr;
}

std::string toUtf8(const wchar_t* text) {
  return text == nullptr ? std::string() : nimbutf::encode(text, std::wcslen(text));
}

std::wstring fromUtf8(const char* text) {
  std::wstring out;
  if (text == nullptr) return out;
  glong count = 0;
  gunichar* ucs4 = g_utf8_to_ucs4_fast(text, -1, &count);
  for (glong i = 0; i < count; ++i) out += static_cast<wchar_t>(ucs4[i]);
  g_free(ucs4);
  return out;
}

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<CDialog*>(data)->OnCancel();
  return TRUE;  // the dialog decides when its window goes away
}

// The title that follows the template's fixed head: after the menu and class arrays.
std::wstring templateTitle(LPCDLGTEMPLATE t) {
  const auto* words = reinterpret_cast<const std::uint16_t*>(reinterpret_cast<const char*>(t) + sizeof(DLGTEMPLATE));
  for (int skip = 0; skip < 2; ++skip) {
    if (*words == 0xFFFF) {
      words += 2;
    } else {
      while (*words != 0) ++words;
      ++words;
    }
  }
  std::wstring title;
  while (*words != 0) title += static_cast<wchar_t>(*words++);
  return title;
}

// The top-level windows reparented into the dialog's window (the wx content).
std::vector<GtkWidget*> childTopLevels(GtkWidget* window) {
  std::vector<GtkWidget*> found;
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr) return found;
  GList* children = gdk_window_get_children(gdk);
  for (GList* it = children; it != nullptr; it = it->next) {
    gpointer user = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(it->data), &user);
    if (user != nullptr && GTK_IS_WINDOW(user) && GTK_WIDGET(user) != window) found.push_back(GTK_WIDGET(user));
  }
  g_list_free(children);
  return found;
}

// Lets wxWidgets close and delete the top-level windows reparented into the dialog's window
// before that window goes, as it does when a native container's window is destroyed. They go
// while still inside it: GTK ties a window's pending frame callbacks to the frame clock of the
// window it lives in, and moving it out first would leave them on a clock it no longer has.
void closeChildTopLevels(GtkWidget* window) {
  for (GtkWidget* child : childTopLevels(window)) gtk_window_close(GTK_WINDOW(child));
  // wx deletes a closed top-level at its next idle time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!childTopLevels(window).empty() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A content that refused to close is moved out, so that destroying the dialog's window does
  // not destroy its window under wx.
  for (GtkWidget* child : childTopLevels(window)) {
    gdk_window_hide(gtk_widget_get_window(child));
    gdk_window_reparent(gtk_widget_get_window(child), gdk_get_default_root_window(), 0, 0);
  }
}

// A reparented top-level (the wx content) sets the dialog's size, as resizing the container
// resizes the dialog on Windows.
// The dialog takes the size of the wx top-level wrapped into it once the content has sized it:
// wx applies a content's size when the window shows, so the size seen right after OnInitDialog
// (`initial`) is only remembered, and a content that never sized itself leaves the dialog at its
// template's size.
void followChildSize(GtkWidget* window, bool initial) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  if (gdk == nullptr) return;
  DialogEntry* entry = nullptr;
  for (auto& e : dialogs()) {
    if (e.window == window) entry = &e;
  }
  GList* children = gdk_window_get_children(gdk);
  for (GList* it = children; it != nullptr; it = it->next) {
    gpointer user = nullptr;
    gdk_window_get_user_data(GDK_WINDOW(it->data), &user);
    if (user != nullptr && GTK_IS_WINDOW(user) && GTK_WIDGET(user) != window) {
      int w = gdk_window_get_width(GDK_WINDOW(it->data)), h = gdk_window_get_height(GDK_WINDOW(it->data));
      if (initial) {
        if (entry != nullptr) {
          entry->contentWidth = w;
          entry->contentHeight = h;
        }
        break;
      }
      if (entry != nullptr && w == entry->contentWidth && h == entry->contentHeight) break;
      int cw = 0, ch = 0;
      gtk_window_get_size(GTK_WINDOW(window), &cw, &ch);
      if (w > 1 && h > 1 && (w != cw || h != ch)) {
        // A dialog without a sizing border is not resizable: GTK keeps it at its default size
        // unless that moves too.
        gtk_window_set_default_size(GTK_WINDOW(window), w, h);
        gtk_window_resize(GTK_WINDOW(window), w, h);
        // Centred again at the new size, as the template's centring was for the old one.
        GdkWindow* root = gdk_get_default_root_window();
        gtk_window_move(GTK_WINDOW(window), std::max(0, (gdk_window_get_width(root) - w) / 2),
                        std::max(0, (gdk_window_get_height(root) - h) / 2));
        gdk_window_move(GDK_WINDOW(it->data), 0, 0);
      }
      break;
    }
  }
  g_list_free(children);
}

// wxGTK resizes a wrapped top-level through calls meant for top-level windows (freezing its
// updates until the window manager answers, thawing them when it is hidden); once it lives inside
// the dialog's window GDK reports these as critical although nothing goes wrong. Only these
// reports are dropped; everything else reaches the default handler.
void filterContainerResizeReports(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (message != nullptr && (std::strstr(message, "gdk_window_freeze_toplevel_updates") != nullptr ||
                             std::strstr(message, "gdk_window_thaw_toplevel_updates") != nullptr ||
                             std::strstr(message, "gdk_frame_clock_idle_thaw") != nullptr)) {
    return;
  }
  g_log_default_handler(domain, level, message, nullptr);
}

const guint gdkLogFilter = g_log_set_handler(
    "Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
    filterContainerResizeReports, nullptr);

}  // namespace

CDialog::CDialog(UINT, CWnd* parent) : m_pParentWnd(parent) {}
CDialog::CDialog(const wchar_t*, CWnd* parent) : m_pParentWnd(parent) {}

CDialog::~CDialog() {
  auto& v = dialogs();
  v.erase(std::remove_if(v.begin(), v.end(), [this](const DialogEntry& e) { return e.dialog == this; }), v.end());
  if (m_window != nullptr) gtk_widget_destroy(static_cast<GtkWidget*>(m_window));
}

BOOL CDialog::InitModalIndirect(LPCDLGTEMPLATE dialogTemplate, CWnd* parent, void*) {
  m_lpDialogTemplate = dialogTemplate;
  if (parent != nullptr) m_pParentWnd = parent;
  return dialogTemplate != nullptr ? TRUE : FALSE;
}

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int result) {
  win32host::requireUiThread("CDialog::EndDialog");
  m_nModalResult = result;
  m_ended = true;
  if (m_window != nullptr) gtk_widget_hide(static_cast<GtkWidget*>(m_window));
}

void CDialog::BeginModalState() {
  win32host::requireUiThread("CDialog::BeginModalState");
  if (m_window != nullptr) gtk_widget_set_sensitive(static_cast<GtkWidget*>(m_window), FALSE);
}
void CDialog::EndModalState() {
  win32host::requireUiThread("CDialog::EndModalState");
  if (m_window != nullptr) gtk_widget_set_sensitive(static_cast<GtkWidget*>(m_window), TRUE);
}

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* entry = map->lpEntries; entry->pfn != nullptr; ++entry) {
      if (entry->nMessage != message) continue;
      LRESULT r = (this->*(entry->pfn))(wParam, lParam);
      if (result != nullptr) *result = r;
      return TRUE;
    }
    if (map->pfnGetBaseMap == nullptr) break;
  }
  return FALSE;
}

INT_PTR CDialog::DoModal() {
  win32host::requireUiThread("CDialog::DoModal");
  if (m_lpDialogTemplate == nullptr || m_window != nullptr) return -1;
  if (!gtk_init_check(nullptr, nullptr)) return -1;
  if (createListener()) createListener()();
  const DLGTEMPLATE& t = *m_lpDialogTemplate;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  m_window = window;
  gtk_window_set_title(GTK_WINDOW(window), toUtf8(templateTitle(m_lpDialogTemplate).c_str()).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), std::max(1, t.cx * mfchost::kDialogBaseUnitX / 4),
                              std::max(1, t.cy * mfchost::kDialogBaseUnitY / 8));
  gtk_window_set_decorated(GTK_WINDOW(window), (t.style & WS_CAPTION) == WS_CAPTION);
  gtk_window_set_deletable(GTK_WINDOW(window), (t.style & WS_SYSMENU) != 0);
  gtk_window_set_resizable(GTK_WINDOW(window), (t.style & WS_THICKFRAME) != 0);
  gtk_window_set_modal(GTK_WINDOW(window), TRUE);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "delete-event", G_CALLBACK(onDeleteEvent), this);
  gtk_widget_realize(window);
  m_hWnd = reinterpret_cast<HWND>(gtk_widget_get_window(window));
  // Messages posted to the window reach this dialog's message map.
  win32host::setWindowProcedure(m_hWnd, [this](UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    OnWndMsg(message, wParam, lParam, &result);
    return result;
  });
  m_ended = false;
  m_nModalResult = -1;
  dialogs().push_back({this, window, false});

  if (OnInitDialog() && !m_ended) followChildSize(window, true);
  if ((t.style & WS_VISIBLE) != 0 && !m_ended) gtk_widget_show(window);

  // The modal loop: the host's timers and posted work, then GTK's (and wx's) events; a short
  // nap when neither had anything to do.
  while (!m_ended) {
    bool busy = win32host::pumpOnce();
    while (g_main_context_iteration(nullptr, FALSE)) busy = true;
    if (m_ended) break;
    for (auto& e : dialogs()) {
      if (e.dialog == this && !e.announced && gtk_widget_get_mapped(window)) {
        e.announced = true;
        followChildSize(window, false);
        if (shownListener()) shownListener()(m_hWnd);
      }
    }
    if (!busy) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  closeChildTopLevels(window);
  auto& v = dialogs();
  v.erase(std::remove_if(v.begin(), v.end(), [this](const DialogEntry& e) { return e.dialog == this; }), v.end());
  win32host::setWindowProcedure(m_hWnd, {});
  gtk_widget_destroy(window);
  m_window = nullptr;
  m_hWnd = nullptr;
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return m_nModalResult;
}

void CWnd::SetWindowText(const wchar_t* text) {
  win32host::requireUiThread("CWnd::SetWindowText");
  if (DialogEntry* e = findByHwnd(m_hWnd)) gtk_window_set_title(GTK_WINDOW(e->window), toUtf8(text).c_str());
}

void CWnd::GetClientRect(RECT* rect) const {
  if (rect == nullptr) return;
  *rect = RECT{0, 0, 0, 0};
  if (DialogEntry* e = findByHwnd(m_hWnd)) {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(e->window), &w, &h);
    *rect = RECT{0, 0, w, h};
  }
}

BOOL CWnd::EnableWindow(BOOL enable) {
  win32host::requireUiThread("CWnd::EnableWindow");
  DialogEntry* e = findByHwnd(m_hWnd);
  if (e == nullptr) return FALSE;
  BOOL wasDisabled = gtk_widget_get_sensitive(e->window) ? FALSE : TRUE;
  gtk_widget_set_sensitive(e->window, enable ? TRUE : FALSE);
  return wasDisabled;
}

namespace mfchost {

std::vector<HWND> openDialogs() {
  std::vector<HWND> out;
  for (auto& e : dialogs()) out.push_back(reinterpret_cast<HWND>(gtk_widget_get_window(e.window)));
  return out;
}

bool closeDialog(HWND dialog) {
  win32host::requireUiThread("mfchost::closeDialog");
  DialogEntry* e = findByHwnd(dialog);
  if (e == nullptr) return false;
  gtk_window_close(GTK_WINDOW(e->window));
  return true;
}

std::wstring dialogTitle(HWND dialog) {
  DialogEntry* e = findByHwnd(dialog);
  return e != nullptr ? fromUtf8(gtk_window_get_title(GTK_WINDOW(e->window))) : std::wstring();
}

void dialogSize(HWND dialog, int* width, int* height) {
  int w = 0, h = 0;
  if (DialogEntry* e = findByHwnd(dialog)) gtk_window_get_size(GTK_WINDOW(e->window), &w, &h);
  if (width) *width = w;
  if (height) *height = h;
}

void setDialogShownListener(std::function<void(HWND)> listener) { shownListener() = std::move(listener); }
void setDialogCreateListener(std::function<void()> listener) { createListener() = std::move(listener); }

}  // namespace mfchost
