#include "gaBridge.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "stdpaths.h"
#include "textConvert.h"
#include "windows.h"

namespace {

using PendingStore = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// The parameters of the events not yet reported, by event name. Built on first use, so that a
// reporter of another unit's static construction finds it ready.
PendingStore& GaPendingParams() {
  static PendingStore store;
  return store;
}

// Winsock is started when the module is loaded and ended at exit, as the vendor's libraries
// expect of their host process.
struct WinsockSession {
  WinsockSession() {
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 0), &data);
  }
  ~WinsockSession() { WSACleanup(); }
};
WinsockSession winsockSession;

template <typename Fn>
Fn lookUp(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(GetProcAddress(module, name));
}

[[noreturn]] void failLoad() { throw std::runtime_error("Failed to load statlib.dll"); }

}  // namespace

GaBridge loadGaBridge(const std::wstring& folder) {
  // Without a folder the name would be bare, and a bare name is looked up on a search path
  // where anybody's "statlib.dll" could be found first.
  if (folder.empty()) failLoad();
  std::wstring path = joinPath(folder, kStatlibFileName);
  HMODULE module = LoadLibraryW(path.c_str());
  if (module == nullptr) {
    (void)GetLastError();
    failLoad();
  }
  GaBridge bridge;
  bridge.module = module;
  bridge.init = lookUp<GaInitFn>(module, "InitGA");
  bridge.initWithoutClientId = lookUp<GaInitWithoutClientIdFn>(module, "InitGAWithoutClientID");
  bridge.report = lookUp<GaReportFn>(module, "ReportGA");
  bridge.flush = lookUp<GaFlushFn>(module, "FlushGA");
  bridge.destroy = lookUp<GaDestroyFn>(module, "DestroyGA");
  bridge.startTimer = lookUp<GaStartTimerFn>(module, "StartTimer");
  bridge.timerAtNum = lookUp<GaTimerAtNumFn>(module, "GetTimerAtNum");
  bridge.timerAtString = lookUp<GaTimerAtStringFn>(module, "GetTimerAtString");
  // The two entry points the plug-in calls must be there; a call through a null pointer would
  // take the host down.
  if (bridge.initWithoutClientId == nullptr || bridge.report == nullptr) {
    FreeLibrary(module);
    failLoad();
  }
  return bridge;
}

const GaBridge& getGaBridge() {
  // A failed load leaves the table unbuilt, so the next caller tries again.
  static std::mutex mutex;
  static std::optional<GaBridge> bridge;
  std::lock_guard lock(mutex);
  if (!bridge) bridge = loadGaBridge(plugInFolderPath());
  return *bridge;
}

void initGa(const std::string& applicationName) { gaInitWithoutClientId(4, utf8ToWide(applicationName)); }

void gaInitWithoutClientId(int kind, const std::wstring& applicationName) {
  getGaBridge().initWithoutClientId(kind, applicationName.c_str());
}

void gaSetEventParam(const char* event, const char* key, const char* value) {
  if (event == nullptr || key == nullptr || value == nullptr) return;
  GaPendingParams()[event][key] = value;
}

void gaReportEvent(const char* event, bool flag) {
  if (event == nullptr || *event == '\0') return;
  auto& store = GaPendingParams();
  auto it = store.find(event);
  if (it != store.end()) {
    // Taken out of the store before the report, which may throw.
    auto params = std::move(it->second);
    store.erase(it);
    gaReportParams(event, params, flag);
    return;
  }
  getGaBridge().report(event, nullptr, 0, flag);
}

void gaReportParams(const char* event, const std::unordered_map<std::string, std::string>& params, bool flag) {
  std::vector<GaParam> array;
  array.reserve(params.size());
  for (const auto& [key, value] : params) array.push_back(GaParam{key.c_str(), value.c_str()});
  const GaBridge& bridge = getGaBridge();
  bridge.report(event, array.data(), static_cast<std::int64_t>(array.size()), flag);
}
