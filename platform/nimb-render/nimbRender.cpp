// nimb-render: the renderer stand-in. Listens on 127.0.0.1 only, keeps the scene its clients
// deliver, answers its state, version and project metadata, and writes the scene as JSON and
// as a picture seen from the camera it received.
//
//   nimb-render [--port N] [--port-file F] [--state CODE] [--version TEXT] [--metadata JSON]
//               [--scene-file F] [--picture F] [--picture-size WxH] [--account F] [--lifetime-s N]
//
// The wire protocol is described in platform/nimbplugin/README.md.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "nimbWire.h"
#include "renderRequests.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t gSignalled = 0;
void onSignal(int) { gSignalled = 1; }

struct Options {
  int port = nimbwire::kDefaultPort;
  std::string portFile;
  int state = 0;
  std::string version = "2.7.0.0";
  std::string metadata = "{}";
  std::string sceneFile;
  std::string pictureFile;
  std::string accountFile;
  int pictureWidth = 800, pictureHeight = 600;
  int lifetimeS = 0;  // 0: until asked to stop
  std::size_t maxLineBytes = nimbwire::kMaxMessageBytes;
};

const char* kUsage =
    "usage: nimb-render [--port N] [--port-file F] [--state CODE] [--version TEXT] [--metadata JSON]\n"
    "                   [--scene-file F] [--picture F] [--picture-size WxH] [--account F]\n"
    "                   [--lifetime-s N] [--max-line-bytes N]\n";

bool parseInt(const char* text, int* out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  *out = static_cast<int>(v);
  return true;
}

bool parseArgs(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 >= argc) return false;
    const char* v = argv[++i];
    if (a == "--port") {
      if (!parseInt(v, &o.port) || o.port < 0 || o.port > 65535) return false;
    } else if (a == "--port-file") {
      o.portFile = v;
    } else if (a == "--state") {
      if (!parseInt(v, &o.state)) return false;
    } else if (a == "--version") {
      o.version = v;
    } else if (a == "--metadata") {
      o.metadata = v;
    } else if (a == "--scene-file") {
      o.sceneFile = v;
    } else if (a == "--account") {
      o.accountFile = v;
    } else if (a == "--picture") {
      o.pictureFile = v;
    } else if (a == "--picture-size") {
      const std::string size = v;
      const std::size_t x = size.find('x');
      if (x == std::string::npos || !parseInt(size.substr(0, x).c_str(), &o.pictureWidth) ||
          !parseInt(size.substr(x + 1).c_str(), &o.pictureHeight) || o.pictureWidth < 1 || o.pictureHeight < 1 ||
          o.pictureWidth > 4096 || o.pictureHeight > 4096) {
        return false;
      }
    } else if (a == "--lifetime-s") {
      if (!parseInt(v, &o.lifetimeS) || o.lifetimeS < 0) return false;
    } else if (a == "--max-line-bytes") {
      int bytes = 0;
      if (!parseInt(v, &bytes) || bytes < 1) return false;
      o.maxLineBytes = std::min(static_cast<std::size_t>(bytes), nimbwire::kMaxMessageBytes);
    } else {
      return false;
    }
  }
  return true;
}

// The renderer: its answers (renderRequests.*, shared with the wire fuzzer), and the signal that
// ends it.
class Renderer : public nimbrender::RenderRequests {
 public:
  explicit Renderer(const Options& o)
      : RenderRequests(nimbrender::RendererSettings{o.state, o.version, o.metadata, o.sceneFile, o.pictureFile,
                                                    o.pictureWidth, o.pictureHeight, o.accountFile}) {}
  bool stopping() const { return stopRequested() || gSignalled != 0; }
};

// True for the start of a delta's head as the sync library writes it: keys in order, "channel"
// first.
bool startsAsDelta(const std::string& bytes) { return bytes.rfind(R"({"channel":)", 0) == 0; }

// The test control "dieDuringDelta": the process ends as a crash would (no reply, no scene file,
// the socket closed with the client's bytes unread) in the middle of the delta that carries a
// push's nodes.
[[noreturn]] void dieInTheMiddleOfADelta(std::size_t bytesRead) {
  std::fprintf(stderr, "nimb-render: ending after %zu bytes of a delta, as a control asked\n", bytesRead);
  std::_Exit(3);
}

// Serves one client until it leaves or the renderer stops. A line above the size limit ends the
// connection: the renderer does not keep more of one message than that.
void serve(Renderer& renderer, nimbwire::Socket socket, std::size_t maxLineBytes) {
  nimbrender::ClientLines client(renderer);
  bool wholeLine = false;      // the die point was reached on a line that is not part of a delta
  std::size_t deltaBytes = 0;  // read of the delta coming in: its head and operation lines so far
  while (!renderer.stopping()) {
    const bool inDelta = client.insideDelta();
    const std::size_t before = inDelta ? deltaBytes : 0;
    // Armed, a line is first read up to the die point only, so the renderer can end right there.
    const std::size_t dieAt = wholeLine ? 0 : static_cast<std::size_t>(renderer.dieDuringDelta());
    if (dieAt > 0 && before >= dieAt) dieInTheMiddleOfADelta(before);
    const std::size_t limit = dieAt > 0 ? std::min(maxLineBytes, dieAt - before - 1) : maxLineBytes;
    bool timedOut = false;
    auto line = socket.readLine(200, limit, &timedOut);
    if (!line) {
      if (timedOut) continue;
      const std::string& partial = socket.partialMessage();
      if (dieAt > 0 && before + partial.size() >= dieAt) {
        if (inDelta || startsAsDelta(partial)) dieInTheMiddleOfADelta(before + partial.size());
        wholeLine = true;
        continue;
      }
      return;
    }
    wholeLine = false;
    if (!inDelta && startsAsDelta(*line)) {
      if (const int stall = renderer.stallDeltaMs(); stall > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(stall));
      }
    }
    const auto reply = client.take(*line);
    deltaBytes = client.insideDelta() ? before + line->size() + 1 : 0;
    if (reply && !socket.sendLine(*reply, 30000)) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options opts;
  if (!parseArgs(argc, argv, opts)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::signal(SIGTERM, onSignal);
  std::signal(SIGINT, onSignal);
  std::signal(SIGPIPE, SIG_IGN);

  int port = 0;
  nimbwire::Socket listener = nimbwire::listenLoopback(opts.port, &port);
  if (!listener.valid()) {
    std::fprintf(stderr, "nimb-render: cannot listen on 127.0.0.1:%d\n", opts.port);
    return 1;
  }
  if (!opts.portFile.empty() && !nimbrender::writeFileAtomically(opts.portFile, std::to_string(port))) {
    std::fprintf(stderr, "nimb-render: cannot write the port file\n");
    return 1;
  }
  std::fprintf(stderr, "nimb-render: listening on 127.0.0.1:%d\n", port);

  const auto started = Clock::now();
  const int lifetimeS = opts.lifetimeS;
  Renderer renderer(opts);
  struct Client {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  std::list<Client> clients;
  while (!renderer.stopping()) {
    if (lifetimeS > 0 && Clock::now() - started > std::chrono::seconds(lifetimeS)) renderer.requestStop();
    nimbwire::Socket s = nimbwire::acceptFor(listener, 100);
    // Finished clients are joined as we go, so a long-running renderer does not pile them up.
    for (auto it = clients.begin(); it != clients.end();) {
      if (it->done) {
        it->thread.join();
        it = clients.erase(it);
      } else {
        ++it;
      }
    }
    if (!s.valid()) continue;
    Client& c = clients.emplace_back();
    c.thread = std::thread([&renderer, &c, maxLine = opts.maxLineBytes, sock = std::move(s)]() mutable {
      serve(renderer, std::move(sock), maxLine);
      c.done = true;
    });
  }
  listener.close();
  for (auto& c : clients) c.thread.join();  // each notices the stop within one read slice
  renderer.saveOnExit();
  return 0;
}
