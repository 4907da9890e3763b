// The library's link to the renderer process: starting it, the mesh-sync connection, the state
// and query requests, and the delivery of session deltas. Only loopback traffic; every wait is
// bounded.
#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
// While the renderer has not answered an earlier request, a call waits this long for it before
// it counts the renderer as busy, so a caller that asks again and again (the busy wait) stays
// free to give up.
constexpr int kBehindSliceMs = 50;
// How long each step of the question "does a renderer still run?" may take once a connection
// broke.
constexpr int kListenProbeMs = 500;

int portFromEnvironment() {
  const char* v = std::getenv("NIMB_RENDER_PORT");
  if (v == nullptr || *v == '\0') return nimbwire::kDefaultPort;
  char* end = nullptr;
  long p = std::strtol(v, &end, 10);
  return (end != v && *end == '\0' && p > 0 && p <= 65535) ? static_cast<int>(p) : nimbwire::kDefaultPort;
}

// How long a call waits for the renderer's answer, when a setting replaces the caller's time-out.
std::optional<int> answerTimeoutFromEnvironment() {
  const char* v = std::getenv("NIMB_RENDER_TIMEOUT_MS");
  if (v == nullptr || *v == '\0') return std::nullopt;
  char* end = nullptr;
  long ms = std::strtol(v, &end, 10);
  if (end == v || *end != '\0' || ms < 1 || ms > INT_MAX) return std::nullopt;
  return static_cast<int>(ms);
}

// A request on its way to the renderer or waiting for its answer. Its lines are written in
// order, each followed by a line feed; one reply line answers the whole request.
struct Exchange {
  enum class Kind { greeting, status, version, metadata, delta };
  Kind kind = Kind::greeting;
  std::uint64_t id = 0;
  std::vector<std::string> lines;
  std::size_t line = 0;     // the line being written
  std::size_t written = 0;  // bytes of that line written; its size once only the line feed is left
};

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
  int socketPort = 0;       // where the socket is connected
  bool linked = false;      // StartLinkNimbRender reached the renderer
  bool meshClient = false;  // NimbInitMeshSyncClient connected
  // The mesh-sync connection broke and no state question has said so yet.
  bool lost = false;
  int requestTimeoutMs = kQueryTimeoutMs;
  // Requests written or being written, oldest first; they are answered in that order.
  std::deque<Exchange> inFlight;
  std::uint64_t nextExchange = 1;
  std::uint64_t statusExchange = 0;  // the state question in flight, 0 when none
  // What the renderer answered last, for questions asked while it is still busy with an earlier
  // request.
  std::optional<std::string> lastVersion, lastMetaData;
  std::string dccPluginInfo;
  int startedPid = -1;
};

Link& link() {
  static Link* l = new Link();  // outlives statics that may still call the library at exit
  return *l;
}

// The renderer's reply is outside input: a field of another type than the protocol's is a failed
// exchange, never an exception out of a C call or a number converted to a type it does not fit.
bool ok(const json& reply) {
  auto it = reply.find("ok");
  return it != reply.end() && it->is_boolean() && it->get<bool>();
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

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// How long a call waits for the renderer: the time the connection was given, or only a short
// slice when the renderer is still busy with an earlier request.
int answerWaitMs(const Link& l) {
  if (!l.inFlight.empty()) return kBehindSliceMs;
  return answerTimeoutFromEnvironment().value_or(l.requestTimeoutMs);
}

// Closes the connection; what was in flight is lost with it. A broken mesh-sync connection is
// remembered until a state question reports it.
void dropConnection(Link& l) {
  l.socket.close();
  l.inFlight.clear();
  l.statusExchange = 0;
  l.lost = l.lost || l.meshClient;
  l.linked = false;
  l.meshClient = false;
}

// A fresh connection: nothing of the old one is in flight, nothing the old renderer said holds.
void useSocket(Link& l, nimbwire::Socket socket, int port) {
  dropConnection(l);
  l.socket = std::move(socket);
  l.socketPort = port;
  l.lost = false;
  l.lastVersion.reset();
  l.lastMetaData.reset();
}

std::uint64_t enqueue(Link& l, Exchange::Kind kind, std::vector<std::string> lines) {
  Exchange e;
  e.kind = kind;
  e.id = l.nextExchange++;
  e.lines = std::move(lines);
  l.inFlight.push_back(std::move(e));
  return l.inFlight.back().id;
}

// Writes what is left of the exchange's lines; Sent::all once the last line feed is out.
nimbwire::Socket::Sent writeOn(Link& l, Exchange& e, Clock::time_point deadline) {
  using Sent = nimbwire::Socket::Sent;
  static const char kLineFeed = '\n';
  for (; e.line < e.lines.size(); ++e.line, e.written = 0) {
    const std::string& text = e.lines[e.line];
    const bool last = e.line + 1 == e.lines.size();
    if (e.written < text.size()) {
      const Sent sent = l.socket.sendSome(text.data(), text.size(), e.written, remainingMs(deadline), true);
      if (sent != Sent::all) return sent;
    }
    std::size_t feed = 0;
    const Sent sent = l.socket.sendSome(&kLineFeed, 1, feed, remainingMs(deadline), !last);
    if (sent != Sent::all) return sent;
  }
  return Sent::all;
}

enum class Progress { answered, waiting, broken, unreadable };

// Moves the requests in flight on, oldest first, until the one numbered `until` is answered, the
// deadline passes or the connection fails. An answer met on the way keeps what its kind tells of
// the renderer. The answer to `until` is left in `answer`. The caller holds the link's mutex.
Progress advance(Link& l, std::uint64_t until, Clock::time_point deadline, json* answer = nullptr) {
  using Sent = nimbwire::Socket::Sent;
  while (!l.inFlight.empty()) {
    Exchange& e = l.inFlight.front();
    const Sent sent = writeOn(l, e, deadline);
    if (sent == Sent::timedOut) return Progress::waiting;
    if (sent == Sent::failed) return Progress::broken;
    bool timedOut = false;
    const auto line = l.socket.readLine(remainingMs(deadline), nimbwire::kMaxMessageBytes, &timedOut);
    if (!line) return timedOut ? Progress::waiting : Progress::broken;
    json reply;
    try {
      reply = json::parse(*line);
    } catch (const json::exception&) {
    }
    if (!reply.is_object()) return Progress::unreadable;
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = reply.find(key);
      if (!ok(reply) || it == reply.end() || !it->is_string()) return std::nullopt;
      return it->get<std::string>();
    };
    if (e.kind == Exchange::Kind::version) l.lastVersion = text("version");
    if (e.kind == Exchange::Kind::metadata) l.lastMetaData = text("metadata");
    if (e.kind == Exchange::Kind::status) l.statusExchange = 0;
    const bool wanted = e.id == until;
    l.inFlight.pop_front();
    if (wanted) {
      if (answer != nullptr) *answer = std::move(reply);
      return Progress::answered;
    }
  }
  return Progress::answered;
}

// One request behind whatever is in flight, waited for up to timeoutMs. A connection that failed
// or answered what is not a reply is dropped.
Progress ask(Link& l, Exchange::Kind kind, const json& request, int timeoutMs, json& answer) {
  if (!l.socket.valid()) return Progress::broken;
  const std::uint64_t id = enqueue(l, kind, {request.dump(-1, ' ', false, json::error_handler_t::replace)});
  const Progress p = advance(l, id, Clock::now() + std::chrono::milliseconds(timeoutMs), &answer);
  if (p == Progress::broken || p == Progress::unreadable) dropConnection(l);
  return p;
}

// Whether a renderer still runs where the connection was: it tells a renderer that went from one
// whose connection broke while it runs on. A connection alone does not tell: the system may take
// one for a renderer that is ending and reset it a moment later. A renderer that answers runs;
// one that takes the question and says nothing in time may be stopped or swamped, but it is there.
bool rendererListens(const Link& l) {
  nimbwire::Socket probe = nimbwire::connectLoopback(l.socketPort, kListenProbeMs);
  if (!probe.valid() || !probe.sendLine(json{{"type", "status"}}.dump(), kListenProbeMs)) return false;
  bool timedOut = false;
  return probe.readLine(kListenProbeMs, 4096, &timedOut).has_value() || timedOut;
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
  useSocket(l, nimbwire::connectLoopback(l.port, kLinkTimeoutMs), l.port);
  if (!l.socket.valid()) return false;
  json request{{"type", "link"}, {"documentPath", nimbstate::utf8(documentPath.c_str())}}, reply;
  const Progress p = ask(l, Exchange::Kind::greeting, request, kLinkTimeoutMs, reply);
  l.linked = p == Progress::answered && ok(reply);
  if (!l.linked) dropConnection(l);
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
  useSocket(l, nimbwire::connectLoopback(target, wait), target);
  if (!l.socket.valid()) return 2;  // nothing listens: the renderer is not open
  l.requestTimeoutMs = wait;
  json hello{{"type", "hello"}, {"tag", tag}, {"dccPluginInfo", l.dccPluginInfo}}, reply;
  if (ask(l, Exchange::Kind::greeting, hello, wait, reply) != Progress::answered || !ok(reply)) {
    dropConnection(l);
    return 8;
  }
  l.linked = true;
  l.meshClient = true;
  return 0;
}

// The renderer's state. A renderer that has not answered in time is busy (10): what was sent stays
// on its way and the next question goes on waiting for it. A broken connection is told once, as
// lost (9) when a renderer still listens, else as a renderer that is not open (2).
int processedSyncConnect() {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  if (!l.meshClient) {
    if (!std::exchange(l.lost, false)) return 2;
    return rendererListens(l) ? 9 : 2;
  }
  const int wait = answerWaitMs(l);
  if (l.statusExchange == 0) {
    l.statusExchange = enqueue(l, Exchange::Kind::status, {json{{"type", "status"}}.dump()});
  }
  json reply;
  const Progress p = advance(l, l.statusExchange, Clock::now() + std::chrono::milliseconds(wait), &reply);
  switch (p) {
    case Progress::answered:
      return ok(reply) ? codeOf(reply, 8) : 8;
    case Progress::waiting:
      return 10;
    case Progress::unreadable:
      // Told as a failed request here; not again as a lost connection.
      dropConnection(l);
      l.lost = false;
      return 8;
    case Progress::broken:
      break;
  }
  dropConnection(l);
  l.lost = false;
  return rendererListens(l) ? 9 : 2;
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

namespace {

// A question whose answer the link keeps: asked behind what is in flight; while the renderer is
// busy with an earlier request, the last answer it gave stands.
std::optional<std::string> query(Exchange::Kind kind, const char* type, std::optional<std::string> Link::*last) {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  if (!l.linked) return std::nullopt;
  if (!l.inFlight.empty()) {
    // Asked again while the renderer is busy: one such question on the way is enough.
    const bool asked =
        std::any_of(l.inFlight.begin(), l.inFlight.end(), [&](const Exchange& e) { return e.kind == kind; });
    if (asked) {
      const Progress p = advance(l, 0, Clock::now() + std::chrono::milliseconds(kBehindSliceMs));
      if (p == Progress::broken || p == Progress::unreadable) dropConnection(l);
      return l.linked ? l.*last : std::nullopt;
    }
  }
  const int wait = l.inFlight.empty() ? kQueryTimeoutMs : kBehindSliceMs;
  json reply;
  switch (ask(l, kind, json{{"type", type}}, wait, reply)) {
    case Progress::answered:
    case Progress::waiting:
      return l.*last;
    case Progress::broken:
    case Progress::unreadable:
      break;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> rendererVersion() { return query(Exchange::Kind::version, "version", &Link::lastVersion); }

std::optional<std::string> rendererMetaData() {
  return query(Exchange::Kind::metadata, "metadata", &Link::lastMetaData);
}

void deliver(const std::string& wireId, const std::string& channel, std::vector<std::string> ops) {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  // Linked is enough: the connect sends its metadata before it opens the mesh-sync client.
  if (!l.live || !l.linked) return;  // nobody to deliver to: what was built is dropped
  // A head line that says how many operation lines follow, then one line per operation as the
  // building threads already wrote it: a push of any size goes in pieces the renderer can take,
  // and no text of the whole delta is built here.
  const std::string head =
      json{{"channel", channel}, {"opLines", ops.size()}, {"session", wireId}, {"type", "delta"}}.dump(
          -1, ' ', false, json::error_handler_t::replace);
  ops.insert(ops.begin(), head);
  const int wait = answerWaitMs(l);
  const std::uint64_t id = enqueue(l, Exchange::Kind::delta, std::move(ops));
  // What the renderer has not taken in time goes on at the next call; the state question says
  // busy meanwhile.
  const Progress p = advance(l, id, Clock::now() + std::chrono::milliseconds(wait));
  if (p == Progress::broken || p == Progress::unreadable) dropConnection(l);
}

void resetLink(bool live) {
  Link& l = link();
  std::lock_guard lock(l.mutex);
  useSocket(l, nimbwire::Socket(), 0);
  l.live = live;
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
