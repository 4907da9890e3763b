// The analytics bridge stand-in. It keeps no analytics of its own: every call it takes is
// appended, as one JSON line, to the file named by the environment variable
// NIMB_STATLIB_RECORD (nothing is written when it is unset), so a test or a user running the
// host can read which events reached the bridge and with which parameters.
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "utf8Text.h"

#define STATLIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Param {
  const char* key;
  const char* value;
};

std::mutex& fileMutex() {
  static std::mutex m;
  return m;
}

void record(const nlohmann::json& line) {
  const char* path = std::getenv("NIMB_STATLIB_RECORD");
  if (path == nullptr || *path == '\0') return;
  std::lock_guard lock(fileMutex());
  std::ofstream out(path, std::ios::app | std::ios::binary);
  // Texts that are not UTF-8 are written with replacement characters rather than refused.
  out << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

std::string text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

std::string utf8(const wchar_t* w) { return w == nullptr ? std::string() : nimbutf::encode(w, std::wcslen(w)); }

}  // namespace

STATLIB_EXPORT int InitGA(const char* trackingId, const char* clientId) {
  record({{"call", "InitGA"}, {"trackingId", text(trackingId)}, {"clientId", text(clientId)}});
  return 0;
}

STATLIB_EXPORT int InitGAWithoutClientID(int kind, const wchar_t* applicationName) {
  record({{"call", "InitGAWithoutClientID"}, {"kind", kind}, {"name", utf8(applicationName)}});
  return 0;
}

#ifndef STATLIB_WITHOUT_REPORT
STATLIB_EXPORT int ReportGA(const char* event, const Param* params, std::int64_t count, bool flag) {
  nlohmann::json list = nlohmann::json::array();
  for (std::int64_t i = 0; params != nullptr && i < count; ++i) {
    list.push_back(nlohmann::json::array({text(params[i].key), text(params[i].value)}));
  }
  record({{"call", "ReportGA"},
          {"event", text(event)},
          {"paramsNull", params == nullptr},
          {"count", count},
          {"flag", flag},
          {"params", list}});
  return 0;
}
#endif

STATLIB_EXPORT int FlushGA() {
  record({{"call", "FlushGA"}});
  return 0;
}

STATLIB_EXPORT void DestroyGA() { record({{"call", "DestroyGA"}}); }

STATLIB_EXPORT void StartTimer(const char* name) { record({{"call", "StartTimer"}, {"name", text(name)}}); }

STATLIB_EXPORT std::int64_t GetTimerAtNum(int index) {
  record({{"call", "GetTimerAtNum"}, {"index", index}});
  return 0;
}

STATLIB_EXPORT std::int64_t GetTimerAtString(const char* name) {
  record({{"call", "GetTimerAtString"}, {"name", text(name)}});
  return 0;
}
