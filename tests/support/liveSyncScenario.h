// Test helper: live sync as a person uses it, end to end: the renderer process on loopback, then the
// host at its prompt on a document (by default the example house), with what reached the renderer
// read from its scene and its account of each delivery. The fixture of the live-sync scenarios; the
// test program defines NIMB_TEST_HOST, NIMB_TEST_MODULE, NIMB_RENDER_EXE and NIMB_EXAMPLES_DIR.
// Header-only.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "hostSession.h"
#include "nimbRenderProcess.h"
#include "nimbWire.h"
#include "testSupport.h"

namespace nimbtest::scenario {

using nlohmann::json;

// `replyMs`: how long the renderer may take to answer; a drawing of a large scene in a sanitizer
// build takes minutes.
inline json request(int port, const json& message, int replyMs = 10000) {
  nimbwire::Socket s = nimbwire::connectLoopback(port, 2000);
  if (!s.valid() || !s.sendLine(message.dump(), 2000)) return json();
  auto line = s.readLine(replyMs);
  return line ? json::parse(*line) : json();
}

// The z coordinates of a mesh's positions (renderer centimetres).
inline std::set<double> heights(const json& mesh) {
  std::set<double> z;
  const json& p = mesh["positions"];
  for (std::size_t i = 2; i < p.size(); i += 3) z.insert(p[i].get<double>());
  return z;
}

class LiveSyncScenario : public testing::Test {
 protected:
  void SetUp() override { launch(NIMB_EXAMPLES_DIR "/house.json"); }
  // The renderer, then the host at its prompt on the document, with extra host arguments, the
  // renderer's own arguments and more variables in the host's environment.
  void launch(const std::string& document, const std::vector<std::string>& extra = {},
              const std::vector<std::string>& rendererArguments = {},
              const std::map<std::string, std::string>& hostEnvironment = {}) {
    renderer = std::make_unique<nimbtest::RenderProcess>(rendererArguments);
    ASSERT_NE(renderer->port(), 0);
    nimbtest::writeFile(dir / "answers.txt", "# boxes take their default button\n");
    std::vector<std::string> args{NIMB_TEST_HOST,
                                  "--plugin",
                                  NIMB_TEST_MODULE,
                                  "--doc",
                                  document,
                                  "--log-dir",
                                  dir.path().string(),
                                  "--answers",
                                  (dir / "answers.txt").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::map<std::string, std::string> env = hostEnvironment;
    env["NIMB_RENDER_PORT"] = std::to_string(renderer->port());
    env["NIMB_STATLIB_RECORD"] = (dir / "statlib.jsonl").string();
    host = std::make_unique<nimbtest::HostSession>(args, env);
    ASSERT_TRUE(host->readUntil("Command: ")) << host->output();
  }
  void TearDown() override {
    if (host) {
      host->type("Exit\n");
      host->exitCode();
    }
    host.reset();
    renderer.reset();
  }

  void run(const std::string& line) { ASSERT_TRUE(host->run(line)) << line << "\n" << host->output(); }
  void start() {
    const std::size_t from = host->output().size();
    run("NimbLiveSyncStart");
    ASSERT_NE(host->outputSince(from).find("Success."), std::string::npos) << host->outputSince(from);
  }
  json scene() { return json::parse(nimbtest::sceneText(renderer->port()))["scene"]; }
  std::size_t deliveryCount() { return scene()["deliveryLog"].size(); }
  // The operations of the deliveries after the first `from`, on one channel ("" for all).
  json opsSince(std::size_t from, const std::string& channel = "raw") {
    json ops = json::array();
    const json log = scene()["deliveryLog"];
    for (std::size_t i = from; i < log.size(); ++i) {
      if (!channel.empty() && log[i]["channel"] != channel) continue;
      for (const auto& op : log[i]["ops"]) ops.push_back(op);
    }
    return ops;
  }
  static std::set<std::string> names(const json& ops, const std::string& kind, const char* key = "name") {
    std::set<std::string> out;
    for (const auto& op : ops) {
      if (op["op"] == kind) out.insert(op[key].get<std::string>());
    }
    return out;
  }
  // The node holding the floor (five vertices, one height) and that height.
  double floorHeight() {
    const json s = scene();
    for (const auto& [name, node] : s["nodes"].items()) {
      for (const auto& mesh : node.value("meshes", json::array())) {
        if (mesh["vertexCount"] == 5 && heights(mesh).size() == 1) return *heights(mesh).begin();
      }
    }
    return -1;
  }
  // Triangles of every node the renderer holds (block prototypes and duplicates count once).
  static int triangles(const json& s) {
    int n = 0;
    for (const auto& [name, node] : s["nodes"].items()) {
      for (const auto& mesh : node.value("meshes", json::array())) n += mesh["indexCount"].get<int>() / 3;
    }
    return n;
  }
  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  static int boxLines(const std::string& text) { return static_cast<int>(count(text, "Box: ")); }

  nimbtest::TempDir dir;
  std::unique_ptr<nimbtest::RenderProcess> renderer;
  std::unique_ptr<nimbtest::HostSession> host;
};

}  // namespace nimbtest::scenario
