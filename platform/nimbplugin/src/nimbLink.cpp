// The library's link to the renderer process: starting it, the mesh-sync connection, the state
// and query requests, and the delivery of session deltas. Only loopback traffic; every wait is
// bounded.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "nimbPluginState.h"
#include "nimbWire.h"

extern char** environ;

namespace nimblink {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kExecutableName = "nimb-render";
constexpr int kLinkTimeoutMs = 2000;
constexpr int kQueryTimeoutMs = 10000;
constexpr int kDefaultStartTimeoutMs = 15000;
constexpr int kStartPollMs = 25;

int portFromEnvironment() {
  const char* v = std::getenv("NIMB_RENDER_PORT");
  if (v == nullptr || *v == '\0') return nimbwire::kDefaultPort;
  char* end = nullptr;
  long p = std::strtol(v, &end, 10);
  return (end != v && *end == '\0' && p > 0 && p <= 65535) ? static_cast<int>(p) : nimbwire::kDefaultPort;
}

struct Link {
  std::mutex mutex;  // guards everything below and serialises traffic on the socket
  bool live = true;
  int port = portFromEnvironment();
  bool portSet = std::getenv("NIMB_RENDER_PORT") != nullptr;  // an explicit setting wins over arguments
  std::string executable;                                     // set by test or NIMB_RENDER_EXE
  std::string renderFolder;                                   // accepted by SetNimbRenderPath
  std::vector<std::string> startArguments;
  int startTimeoutMs = kDefaultStartTimeoutMs;
  nimbwire::Socket socket;
  bool linked = false;      // StartLinkNimbRender reached the renderer
  bool meshClient = false;  // NimbInitMeshSyncClient connected
  int requestTimeoutMs = kQueryTimeoutMs;
  std::string dccPluginInfo;
  int startedPid = -1;
};

Link& link() {
  static Link* l = new Link();  // outlives statics that may still call the library at exit
  return *l;
}

// One request on the link's socket. The caller holds the link's mutex. A failed exchange drops
// the connection: the renderer must be linked again.
std::optional<json> exchangeLine(Link& l, const std::string& request, int timeoutMs) {
  if (!l.socket.valid()) return std::nullopt;
  if (l.socket.sendLine(request, timeoutMs)) {
    if (auto line = l.socket.readLine(timeoutMs)) {
      try {
        json reply = json::parse(*line);
        if (reply.is_object()) return reply;
      } catch (const json::exception&) {
      }
    }
  }
  l.socket.close();
  l.linked = false;
  l.meshClient = false;
  return std::nullopt;
}

std::optional<json> exchange(Link& l, const json& request, int timeoutMs) {
  return exchangeLine(l, request.dump(-1, ' ', false, json::error_handler_t::replace), timeoutMs);
}

// The renderer's reply is outside input: a field of another type than the protocol's is a failed
// exchange, never an exception out of a C call or a number converted to a type it does not fit.
bool ok(const std::optional<json>& reply) {
  if (!reply) return false;
  auto it = reply->find("ok");
  return it != reply->end() && it->is_boolean() && it->get<bool>();
}

int codeOf(const json& reply, int fallback) {
  auto it = reply.find("code");
  if (it == reply.end() || !it->is_number_integer()) return fallback;
  if (it->is_number_unsigned()) {
    return it->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT_MAX) ? static_cast<int>(it->get<std::uint64_t>())
                                                                           : fallback;
  }
  const std::int64_t v = it->get<std::int64_t>();
  return v >= INT_MIN && v <= INT_MAX ? static_cast<int>(v) : fallback;
}

bool isExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

std::string libraryFolder() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&libraryFolder), &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).parent_path().string();
}

// Where the renderer is looked for: the explicit setting, the folder the user chose, then the
// folder of this library.
std::string findExecutable(const Link& l) {
  if (!l.executable.empty()) return isExecutable(l.executable) ? l.executable : std::string{};
  if (const char* env = std::getenv("NIMB_RENDER_EXE"); env != nullptr && *env != '\0') {
    return isExecutable(env) ? std::string(env) : std::string{};
  }
  if (!l.renderFolder.empty()) {
    auto p = (std::filesystem::path(l.renderFolder) / kExecutableName).string();
    if (isExecutable(p)) return p;
  }
  auto folder = libraryFolder();
  if (!folder.empty()) {
    auto p = (std::filesystem::path(folder) / kExecutableName).string();
    if (isExecutable(p)) return p;
  }
  return {};
}

// Starts the renderer; a reaper thread collects it when it ends so no zombie is left behind.
// Returns the pid or -1; exited turns true when the process has ended.
int spawnRenderer(const std::string& exe, int port, const std::vector<std::string>& extra,
                  std::shared_ptr<std::atomic<bool>> exited) {
  std::vector<std::string> args{exe, "--port", std::to_string(port)};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  std::thread([pid, exited] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    *exited = true;
  }).detach();
  return pid;
}

bool linkTo(Link& l, const std::wstring& documentPath) {
  l.socket = nimbwire::connectLoopback(l.port, kLinkTimeoutMs);
  l.meshClient = false;
  l.linked = false;
  if (!l.socket.valid()) return false;
  json request{{"type", "link"}, {"documentPath", nimbstate::utf8(documentPath.c_str())}};
  l.linked = ok(exchange(l, request, kLinkTimeoutMs));
  return l.linked;
}

}  // namespace

bool liveMode() {
  std::lock_guard lock(link().mutex);
  return link().live;
}

int startLink(const std::wstring& documentPath) {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  if (linkTo(l, documentPath)) return 0;
  const std::string exe = findExecutable(l);
  if (exe.empty()) return 1;  // installation not found
  auto exited = std::make_shared<std::atomic<bool>>(false);
  l.startedPid = spawnRenderer(exe, l.port, l.startArguments, exited);
  if (l.startedPid < 0) return 1;
  const auto deadline = Clock::now() + std::chrono::milliseconds(l.startTimeoutMs);
  while (Clock::now() < deadline && !*exited) {
    nimbwire::Socket probe = nimbwire::connectLoopback(l.port, kStartPollMs);
    if (probe.valid()) {
      probe.close();
      return linkTo(l, documentPath) ? 0 : 7;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kStartPollMs));
  }
  return 7;  // started but never answered: the user has to launch it by hand
}

int initMeshSyncClient(const std::string& host, int port, int timeoutMs, const std::string& tag) {
  if (!nimbwire::isLoopbackHost(host)) return 8;  // this library talks to the local renderer only
  Link& l = link();
  std::lock_guard lock(l.mutex);
  const int target = l.portSet ? l.port : port;
  const int wait = timeoutMs > 0 ? timeoutMs : kQueryTimeoutMs;
  l.socket = nimbwire::connectLoopback(target, wait);
  l.linked = false;
  l.meshClient = false;
  if (!l.socket.valid()) return 2;  // nothing listens: the renderer is not open
  l.requestTimeoutMs = wait;
  json hello{{"type", "hello"}, {"tag", tag}, {"dccPluginInfo", l.dccPluginInfo}};
  if (!ok(exchange(l, hello, wait))) return 8;
  l.linked = true;
  l.meshClient = true;
  return 0;
}

int processedSyncConnect() {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  if (!l.meshClient) return 2;
  auto reply = exchange(l, json{{"type", "status"}}, l.requestTimeoutMs);
  if (!ok(reply)) return 8;
  return codeOf(*reply, 8);
}

bool setRenderPath(const std::wstring& folder) {
  auto f = nimbstate::utf8(folder.c_str());
  if (f.empty() || !isExecutable((std::filesystem::path(f) / kExecutableName).string())) return false;
  std::lock_guard lock(link().mutex);
  link().renderFolder = f;
  return true;
}

void setDccPluginInfo(const std::string& info) {
  std::lock_guard lock(link().mutex);
  link().dccPluginInfo = info;
}

std::optional<std::string> rendererVersion() {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  if (!l.linked) return std::nullopt;
  auto reply = exchange(l, json{{"type", "version"}}, kQueryTimeoutMs);
  if (!ok(reply) || !(*reply)["version"].is_string()) return std::nullopt;
  return (*reply)["version"].get<std::string>();
}

std::optional<std::string> rendererMetaData() {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  if (!l.linked) return std::nullopt;
  auto reply = exchange(l, json{{"type", "metadata"}}, kQueryTimeoutMs);
  if (!ok(reply) || !(*reply)["metadata"].is_string()) return std::nullopt;
  return (*reply)["metadata"].get<std::string>();
}

void deliver(const std::string& wireId, const std::string& channel, const std::vector<std::string>& ops) {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  // Linked is enough: the connect sends its metadata before it opens the mesh-sync client.
  if (!l.live || !l.linked) return;  // nobody to deliver to: what was built is dropped
  // The request as json would write it (keys in order), joined from texts the building threads
  // already wrote: no document tree of the whole delta is built here.
  std::size_t size = 64 + channel.size() + wireId.size();
  for (const auto& op : ops) size += op.size() + 1;
  std::string request;
  request.reserve(size);
  request += "{\"channel\":";
  request += json(channel).dump();
  request += ",\"ops\":[";
  for (std::size_t i = 0; i < ops.size(); ++i) {
    if (i != 0) request += ',';
    request += ops[i];
  }
  request += "],\"session\":";
  request += json(wireId).dump();
  request += ",\"type\":\"delta\"}";
  exchangeLine(l, request, l.requestTimeoutMs);
}

void resetLink(bool live) {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  l.socket.close();
  l.live = live;
  l.linked = false;
  l.meshClient = false;
  l.port = portFromEnvironment();
  l.portSet = std::getenv("NIMB_RENDER_PORT") != nullptr;
  l.executable.clear();
  l.renderFolder.clear();
  l.startArguments.clear();
  l.startTimeoutMs = kDefaultStartTimeoutMs;
  l.requestTimeoutMs = kQueryTimeoutMs;
  l.dccPluginInfo.clear();
  l.startedPid = -1;
}

// Test controls, reached through nimbPluginRecorder.h.
void useRenderer(int port) {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  l.live = true;
  l.port = port;
  l.portSet = true;
}
void setExecutable(const std::string& path) {
  std::lock_guard lock(link().mutex);
  link().executable = path;
}
void setStartArguments(std::vector<std::string> args) {
  std::lock_guard lock(link().mutex);
  link().startArguments = std::move(args);
}
void setStartTimeoutMs(int ms) {
  std::lock_guard lock(link().mutex);
  link().startTimeoutMs = ms;
}
int startedPid() {
  std::lock_guard lock(link().mutex);
  return link().startedPid;
}
bool meshClientConnected() {
  std::lock_guard lock(link().mutex);
  return link().meshClient;
}
int port() {
  std::lock_guard lock(link().mutex);
  return link().port;
}

}  // namespace nimblink
