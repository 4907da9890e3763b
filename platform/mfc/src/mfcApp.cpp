#include <dlfcn.h>

#include <gdk/gdk.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "mfcHost.h"
#include "utf8Text.h"
#include "win32Host.h"

namespace {

struct AppEntry {
  CWinApp* app;
  bool started;
};

std::vector<AppEntry>& apps() {
  static auto* list = new std::vector<AppEntry>();  // application objects are statics of other modules
  return *list;
}

struct Profile {
  std::mutex mutex;
  std::map<std::pair<std::wstring, std::wstring>, std::wstring> values;
};

std::wstring widen(const std::string& s) { return nimbutf::decode(s.data(), s.size()); }

// The stored settings start from the JSON file named by NIMB_MFC_PROFILE, when set:
// {"Section": {"Entry": "Value"}}. Test runs use it to keep every process off outside addresses.
void loadProfileFile(Profile& p) {
  const char* file = std::getenv("NIMB_MFC_PROFILE");
  if (file == nullptr || *file == '\0') return;
  std::ifstream in(file);
  nlohmann::json stored = nlohmann::json::parse(in, nullptr, false);
  if (!stored.is_object()) return;
  for (const auto& [section, entries] : stored.items()) {
    if (!entries.is_object()) continue;
    for (const auto& [entry, value] : entries.items()) {
      if (value.is_string()) p.values[{widen(section), widen(entry)}] = widen(value.get<std::string>());
    }
  }
}

Profile& profile() {
  static auto* stored = [] {
    auto* p = new Profile();
    loadProfileFile(*p);
    return p;
  }();
  return *stored;
}

}  // namespace

CWinApp::CWinApp(const wchar_t* appName) : m_pszAppName(appName) {
  // The object is a static of its module, so its address names the module.
  Dl_info info{};
  if (::dladdr(static_cast<const void*>(this), &info) != 0) m_hInstance = static_cast<HINSTANCE>(info.dli_fbase);
  apps().push_back({this, false});
}

CWinApp::~CWinApp() {
  auto& v = apps();
  v.erase(std::remove_if(v.begin(), v.end(), [this](const AppEntry& e) { return e.app == this; }), v.end());
}

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }

std::wstring CWinApp::GetProfileString(const wchar_t* section, const wchar_t* entry, const wchar_t* defaultValue) {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto it = p.values.find({section != nullptr ? section : L"", entry != nullptr ? entry : L""});
  if (it != p.values.end()) return it->second;
  return defaultValue != nullptr ? std::wstring(defaultValue) : std::wstring();
}

UINT CWinApp::GetProfileInt(const wchar_t* section, const wchar_t* entry, int defaultValue) {
  const std::wstring text = GetProfileString(section, entry, L"");
  if (text.empty()) return static_cast<UINT>(defaultValue);
  errno = 0;
  wchar_t* end = nullptr;
  const long long value = std::wcstoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != L'\0' || value < 0 || value > 0xFFFFFFFFll) {
    return static_cast<UINT>(defaultValue);
  }
  return static_cast<UINT>(value);
}

CWinApp* AfxGetApp() { return apps().empty() ? nullptr : apps().back().app; }

HINSTANCE AfxGetInstanceHandle() {
  CWinApp* app = AfxGetApp();
  return app != nullptr ? app->m_hInstance : nullptr;
}

namespace mfchost {

void setProfileString(const std::wstring& section, const std::wstring& entry, const std::wstring& value) {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.values[{section, entry}] = value;
}

void clearProfile() {
  Profile& p = profile();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.values.clear();
}

namespace {

// Opens the display the environment names for GDK, which GTK and wxWidgets then start on. A
// virtual display serving many processes at once now and then refuses a connection; the tries,
// spaced out over about three seconds, ride that out (wxWidgets tries once). Only GDK is started
// here: GTK itself is left for wxWidgets to start, in its own order (the locale left alone). Without
// a display named there is nothing to wait for.
void openDisplay() {
  auto named = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
  };
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return;
  constexpr int kTries = 7;  // waits of 50 ms doubling up to 1.6 s between them
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (gdk_init_check(nullptr, nullptr)) return;
    if (attempt + 1 < kTries) std::this_thread::sleep_for(std::chrono::milliseconds(50 << attempt));
  }
}

}  // namespace

bool startApplications() {
  win32host::requireUiThread("mfchost::startApplications");
  if (std::any_of(apps().begin(), apps().end(), [](const AppEntry& e) { return !e.started; })) openDisplay();
  bool ok = true;
  for (std::size_t i = 0; i < apps().size(); ++i) {
    if (apps()[i].started) continue;
    apps()[i].started = true;
    if (!apps()[i].app->InitInstance()) ok = false;
  }
  return ok;
}

void stopApplications() {
  win32host::requireUiThread("mfchost::stopApplications");
  for (std::size_t i = apps().size(); i-- > 0;) {
    if (!apps()[i].started) continue;
    apps()[i].started = false;
    apps()[i].app->ExitInstance();
  }
}

}  // namespace mfchost
