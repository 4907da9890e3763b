// nimb-render: the renderer stand-in. Listens on 127.0.0.1 only, keeps the scene its clients
// deliver, answers its state, version and project metadata, and writes the scene as JSON and
// as a picture seen from the camera it received.
//
//   nimb-render [--port N] [--port-file F] [--state CODE] [--version TEXT] [--metadata JSON]
//               [--scene-file F] [--picture F] [--picture-size WxH] [--account F] [--lifetime-s N]
//
// The wire protocol is described in platform/nimbplugin/README.md.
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
#include "renderScene.h"
#include "scenePicture.h"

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
};

const char* kUsage =
    "usage: nimb-render [--port N] [--port-file F] [--state CODE] [--version TEXT] [--metadata JSON]\n"
    "                   [--scene-file F] [--picture F] [--picture-size WxH] [--account F]\n"
    "                   [--lifetime-s N]\n";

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
    } else {
      return false;
    }
  }
  return true;
}

// Writes beside the target and renames, so a reader never sees half a file.
bool writeFileAtomically(const std::string& path, const std::string& text) {
  std::string temp = path + ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << text;
    if (!out.flush()) return false;
  }
  return std::rename(temp.c_str(), path.c_str()) == 0;
}

class Renderer {
 public:
  explicit Renderer(Options o) : opts_(std::move(o)) {}

  // Handles one request; sets stop when the client asked the renderer to quit.
  json handle(const json& request) {
    const std::string type = request.value("type", "");
    std::lock_guard lock(mutex_);
    if (type == "link") {
      scene_.setClientInfo("documentPath", request.value("documentPath", ""));
      return ok({{"version", opts_.version}});
    }
    if (type == "hello") {
      scene_.setClientInfo("tag", request.value("tag", ""));
      scene_.setClientInfo("dccPluginInfo", request.value("dccPluginInfo", ""));
      return ok({});
    }
    if (type == "status") return ok({{"code", opts_.state}});
    if (type == "version") return ok({{"version", opts_.version}});
    if (type == "metadata") return ok({{"metadata", opts_.metadata}});
    if (type == "delta") {
      int applied = scene_.apply(request.value("session", ""), request.value("channel", ""),
                                 request.contains("ops") ? request["ops"] : json::array());
      return ok({{"applied", applied}});
    }
    if (type == "scene") return ok({{"scene", sceneJson()}});
    if (type == "saveScene") {
      if (opts_.sceneFile.empty()) return error("no scene file was given on the command line");
      if (!writeFileAtomically(opts_.sceneFile, sceneJson().dump(2))) return error("cannot write the scene file");
      return ok({{"path", opts_.sceneFile}});
    }
    if (type == "picture") {
      if (opts_.pictureFile.empty()) return error("no picture file was given on the command line");
      const int width = request.value("width", opts_.pictureWidth);
      const int height = request.value("height", opts_.pictureHeight);
      nimbrender::PictureFacts facts;
      std::string why;
      if (!writePicture(width, height, facts, why)) return error(why);
      return ok({{"path", opts_.pictureFile}, {"triangles", facts.triangles}, {"camera", facts.camera}});
    }
    if (type == "control") {
      if (request.contains("state")) opts_.state = request["state"].get<int>();
      if (request.contains("version")) opts_.version = request["version"].get<std::string>();
      if (request.contains("metadata")) opts_.metadata = request["metadata"].get<std::string>();
      return ok({});
    }
    if (type == "shutdown") {
      stop_ = true;
      return ok({});
    }
    return error("unknown request type '" + type + "'");
  }

  bool stopping() const { return stop_ || gSignalled != 0; }
  void requestStop() { stop_ = true; }

  void saveOnExit() {
    std::lock_guard lock(mutex_);
    if (!opts_.sceneFile.empty()) writeFileAtomically(opts_.sceneFile, sceneJson().dump(2));
    nimbrender::PictureFacts facts;
    std::string why;
    const bool drawn = !opts_.pictureFile.empty() && writePicture(opts_.pictureWidth, opts_.pictureHeight, facts, why);
    if (!opts_.pictureFile.empty() && !drawn) std::fprintf(stderr, "nimb-render: %s\n", why.c_str());
    if (!opts_.accountFile.empty()) writeFileAtomically(opts_.accountFile, account(drawn ? opts_.pictureFile : ""));
  }

 private:
  // A short account of what the renderer received, for a person to read.
  std::string account(const std::string& picture) const {
    const json& scene = scene_.data();
    int whole = 0, references = 0, prototypes = 0, triangles = 0;
    const json& nodes = scene["nodes"];
    auto trianglesOf = [](const json& node) {
      int n = 0;
      for (const auto& mesh : node.value("meshes", json::array())) n += mesh.value("indexCount", 0) / 3;
      return n;
    };
    for (const auto& [name, node] : nodes.items()) {
      if (node.contains("source")) {
        ++references;
        const std::string source = node.value("source", std::string());
        if (nodes.contains(source)) triangles += trianglesOf(nodes[source]);
      } else if (node.value("flag", true)) {
        ++whole;
        triangles += trianglesOf(node);
      } else {
        ++prototypes;
      }
    }
    const bool camera = scene["entities"].contains("0") || !scene["camera"].is_null();
    std::string text = "nimb-render received:\n";
    text += "  nodes:     " + std::to_string(whole + references) + " shown (" + std::to_string(whole) + " whole, " +
            std::to_string(references) + " block references) and " + std::to_string(prototypes) +
            " block prototypes\n";
    text += "  triangles: " + std::to_string(triangles) + " shown\n";
    text += "  materials: " + std::to_string(scene["materials"].size()) + "\n";
    text += "  lights:    " + std::to_string(scene["lights"]["ids"].size()) + "\n";
    text += "  scenes:    " + std::to_string(scene["scenes"].size()) + "\n";
    text += "  camera:    " + std::string(camera ? "received" : "none") + "\n";
    text += "  deliveries: " + std::to_string(scene["deliveries"].get<int>()) + "\n";
    if (!picture.empty()) text += "  picture:   " + picture + "\n";
    return text;
  }

  // Draws beside the target and renames, so a viewer never shows half a picture.
  bool writePicture(int width, int height, nimbrender::PictureFacts& facts, std::string& why) {
    const std::string temp = opts_.pictureFile + ".part";
    if (!nimbrender::writeScenePicture(scene_.data(), width, height, temp, facts, why)) return false;
    if (std::rename(temp.c_str(), opts_.pictureFile.c_str()) != 0) {
      std::remove(temp.c_str());
      why = "cannot write the picture " + opts_.pictureFile;
      return false;
    }
    return true;
  }

  json sceneJson() const {
    json s = scene_.data();
    s["renderer"] = json{{"state", opts_.state}, {"version", opts_.version}, {"metadata", opts_.metadata}};
    return s;
  }
  static json ok(json fields) {
    fields["ok"] = true;
    return fields;
  }
  static json error(const std::string& message) { return json{{"ok", false}, {"error", message}}; }

  std::mutex mutex_;
  Options opts_;
  nimbrender::RenderScene scene_;
  std::atomic<bool> stop_{false};
};

// Serves one client until it leaves or the renderer stops.
void serve(Renderer& renderer, nimbwire::Socket socket) {
  while (!renderer.stopping()) {
    bool timedOut = false;
    auto line = socket.readLine(200, nimbwire::kMaxMessageBytes, &timedOut);
    if (!line) {
      if (timedOut) continue;
      return;
    }
    json reply;
    try {
      reply = renderer.handle(json::parse(*line));
    } catch (const std::exception& e) {
      reply = json{{"ok", false}, {"error", std::string("bad request: ") + e.what()}};
    }
    if (!socket.sendLine(reply.dump(), 30000)) return;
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
  if (!opts.portFile.empty() && !writeFileAtomically(opts.portFile, std::to_string(port))) {
    std::fprintf(stderr, "nimb-render: cannot write the port file\n");
    return 1;
  }
  std::fprintf(stderr, "nimb-render: listening on 127.0.0.1:%d\n", port);

  const auto started = Clock::now();
  const int lifetimeS = opts.lifetimeS;
  Renderer renderer(std::move(opts));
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
    c.thread = std::thread([&renderer, &c, sock = std::move(s)]() mutable {
      serve(renderer, std::move(sock));
      c.done = true;
    });
  }
  listener.close();
  for (auto& c : clients) c.thread.join();  // each notices the stop within one read slice
  renderer.saveOnExit();
  return 0;
}
