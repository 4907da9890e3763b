// Test helper: live sync's convergence check, end to end. A host runs lines (Start, edits) against a
// renderer process of its own, a second host runs the same edits and then starts against another;
// the two scenes are compared in a canonical form: every node the renderer shows (nodes sent whole,
// and duplicates drawn with their source's meshes where they are placed), each shown mesh's
// material, triangles and texture coordinates, and the materials. The hosts open the convergence
// fixture document (tests/fixtures/convergence, NIMB_CONVERGENCE_DIR); NIMB_TEST_HOST,
// NIMB_TEST_MODULE and NIMB_RENDER_EXE name the programs. Header-only.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "nimbRenderProcess.h"
#include "testSupport.h"

namespace nimbtest::convergence {

using nlohmann::json;
using Lines = std::vector<std::string>;
// Variables set in a host's environment (nullopt: removed from it).
using Environment = std::map<std::string, std::optional<std::string>>;

inline const std::string kDocument = NIMB_CONVERGENCE_DIR "/document.json";
// Edits name texture files under this token; it stands for the fixture's texture folder.
inline const std::string kTexturesToken = "@textures@";
inline const std::string kTextures = NIMB_CONVERGENCE_DIR "/textures";

// ---- Running a host against a renderer of its own

struct Outcome {
  int exitCode = -1;
  std::string output;  // the host's command line
  json scene;          // what the renderer holds once the host has ended
};

// Runs the host on the fixture document with the lines (texture paths filled in) against a renderer
// of its own, with `extra` set in (or, nullopt, removed from) the host's environment.
inline Outcome runHost(const Lines& lines, const Environment& extra = {}) {
  Outcome outcome;
  nimbtest::RenderProcess renderer;
  if (renderer.port() == 0) {
    outcome.output = "the renderer did not start";
    return outcome;
  }
  nimbtest::TempDir dir;
  nimbtest::writeFile(dir / "answers.txt", "# boxes take their default button\n");
  Lines args{NIMB_TEST_HOST,
             "--plugin",
             NIMB_TEST_MODULE,
             "--doc",
             kDocument,
             "--log-dir",
             dir.path().string(),
             "--answers",
             (dir / "answers.txt").string()};
  for (std::string line : lines) {
    if (auto at = line.find(kTexturesToken); at != std::string::npos)
      line.replace(at, kTexturesToken.size(), kTextures);
    args.push_back(line);
  }
  // No dialog of the plug-in opens here, so the host needs no display (and starts faster without).
  Environment env{{"NIMB_RENDER_PORT", std::to_string(renderer.port())},
                  {"DISPLAY", std::nullopt},
                  {"WAYLAND_DISPLAY", std::nullopt}};
  for (const auto& [name, value] : extra) env[name] = value;
  // Under AddressSanitizer the leak check at the host's exit reads the dynamic thread-local storage
  // of the loaded plug-in through the runtime's own record, which this C library lays out otherwise:
  // after some edit sequences its tracer dies on it. Leaks are still looked for without that record.
  if (const char* asan = std::getenv("ASAN_OPTIONS"))
    env["ASAN_OPTIONS"] = std::string(asan) + ":intercept_tls_get_addr=0";
  const nimbtest::ProcessResult run = nimbtest::runProcess(args, env);
  outcome.exitCode = run.exitCode;
  outcome.output = run.out;
  const std::string text = nimbtest::sceneText(renderer.port());
  if (!text.empty()) outcome.scene = json::parse(text).value("scene", json());
  return outcome;
}

// ---- The scene in a canonical form

// One mesh as the renderer draws it: its material, and per triangle corner the position (renderer
// centimetres, the node's placement applied) and the texture coordinates.
struct ShownMesh {
  std::string material;
  std::vector<double> corners;
  std::vector<double> uvs;
};

struct CanonicalScene {
  std::map<std::string, std::vector<ShownMesh>> nodes;  // shown nodes that draw at least one triangle
  json materials;
};

inline std::vector<ShownMesh> shownMeshes(const json& meshes, const json& matrix) {
  std::vector<double> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (matrix.is_array() && matrix.size() == 16) m = matrix.get<std::vector<double>>();
  std::vector<ShownMesh> out;
  if (!meshes.is_array()) return out;
  for (const json& mesh : meshes) {
    const auto positions = mesh.value("positions", std::vector<double>{});
    const auto uvs = mesh.value("uvs", std::vector<double>{});
    const auto indices = mesh.value("indices", std::vector<long long>{});
    ShownMesh shown;
    shown.material = mesh.value("material", std::string());
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      for (std::size_t k = 0; k < 3; ++k) {
        const auto i = static_cast<std::size_t>(indices[t + k]);
        if (3 * i + 2 >= positions.size()) continue;
        const double x = positions[3 * i], y = positions[3 * i + 1], z = positions[3 * i + 2];
        // Column-major: elements 12 to 14 are the translation.
        shown.corners.push_back(m[0] * x + m[4] * y + m[8] * z + m[12]);
        shown.corners.push_back(m[1] * x + m[5] * y + m[9] * z + m[13]);
        shown.corners.push_back(m[2] * x + m[6] * y + m[10] * z + m[14]);
        if (2 * i + 1 < uvs.size()) {
          shown.uvs.push_back(uvs[2 * i]);
          shown.uvs.push_back(uvs[2 * i + 1]);
        }
      }
    }
    if (!shown.corners.empty()) out.push_back(std::move(shown));
  }
  return out;
}

// Nodes begun with the flag set are drawn with their own meshes, duplicates with their source's;
// prototypes (flag not set) are only sources.
inline CanonicalScene canonical(const json& scene) {
  CanonicalScene out;
  const json nodes = scene.value("nodes", json::object());
  for (const auto& [name, node] : nodes.items()) {
    std::vector<ShownMesh> meshes;
    if (node.contains("source")) {
      const std::string source = node.value("source", std::string());
      if (nodes.contains(source))
        meshes = shownMeshes(nodes[source].value("meshes", json()), node.value("matrix", json()));
    } else if (node.value("flag", true)) {
      meshes = shownMeshes(node.value("meshes", json()), node.value("matrix", json()));
    }
    if (!meshes.empty()) out.nodes[name] = std::move(meshes);
  }
  out.materials = scene.value("materials", json::object());
  return out;
}

inline bool near(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Float positions of the renderer, placed through different but equal transforms.
    if (std::fabs(a[i] - b[i]) > 1e-3 + 1e-5 * std::fabs(a[i])) return false;
  }
  return true;
}

inline bool sameMesh(const ShownMesh& a, const ShownMesh& b) {
  return a.material == b.material && near(a.corners, b.corners) && near(a.uvs, b.uvs);
}

// The ids of the fixture's layers, objects, blocks, groups and materials by name, so that a
// difference reads in the document's own words.
inline const std::map<std::string, std::string>& fixtureNames() {
  static const std::map<std::string, std::string> names = [] {
    std::map<std::string, std::string> out;
    std::function<void(const json&)> collect = [&](const json& j) {
      if (j.is_object()) {
        if (j.contains("id") && j.contains("name")) out[j["id"].get<std::string>()] = j["name"].get<std::string>();
        for (const auto& [key, value] : j.items()) collect(value);
      } else if (j.is_array()) {
        for (const auto& item : j) collect(item);
      }
    };
    collect(json::parse(nimbtest::readFile(kDocument)));
    return out;
  }();
  return names;
}

inline std::string readable(std::string text) {
  for (const auto& [id, name] : fixtureNames()) {
    for (auto at = text.find(id); at != std::string::npos; at = text.find(id, at)) text.replace(at, id.size(), name);
  }
  return text;
}

inline std::string describe(const std::vector<ShownMesh>& meshes) {
  std::ostringstream out;
  for (const ShownMesh& m : meshes) {
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < m.corners.size(); ++i) {
      low[i % 3] = std::min(low[i % 3], m.corners[i]);
      high[i % 3] = std::max(high[i % 3], m.corners[i]);
    }
    out << "\n    " << m.material << ", " << m.corners.size() / 9 << " triangles from (" << low[0] << ", " << low[1]
        << ", " << low[2] << ") to (" << high[0] << ", " << high[1] << ", " << high[2] << ")";
  }
  return out.str();
}

// What the renderer after the edits shows otherwise than the renderer of a fresh Start; empty when
// the two agree.
inline std::string difference(const CanonicalScene& live, const CanonicalScene& fresh) {
  std::ostringstream out;
  std::set<std::string> names;
  for (const auto& [name, meshes] : live.nodes) names.insert(name);
  for (const auto& [name, meshes] : fresh.nodes) names.insert(name);
  for (const std::string& name : names) {
    auto a = live.nodes.find(name);
    auto b = fresh.nodes.find(name);
    const std::vector<ShownMesh> none;
    const std::vector<ShownMesh>& shown = a == live.nodes.end() ? none : a->second;
    const std::vector<ShownMesh>& wanted = b == fresh.nodes.end() ? none : b->second;
    std::vector<bool> matched(wanted.size(), false);
    std::vector<ShownMesh> extra, missing;
    for (const ShownMesh& m : shown) {
      bool found = false;
      for (std::size_t k = 0; k < wanted.size() && !found; ++k) {
        if (!matched[k] && sameMesh(m, wanted[k])) matched[k] = found = true;
      }
      if (!found) extra.push_back(m);
    }
    for (std::size_t k = 0; k < wanted.size(); ++k) {
      if (!matched[k]) missing.push_back(wanted[k]);
    }
    if (extra.empty() && missing.empty()) continue;
    out << "node " << name << ":";
    if (!extra.empty()) out << "\n  shown after the edits only:" << describe(extra);
    if (!missing.empty()) out << "\n  shown after a fresh Start only:" << describe(missing);
    out << "\n";
  }
  for (const auto& [id, material] : fresh.materials.items()) {
    if (!live.materials.contains(id)) {
      out << "material " << id << " only after a fresh Start\n";
    } else if (live.materials[id] != material) {
      out << "material " << id << " differs:\n  after the edits: " << live.materials[id].dump()
          << "\n  fresh Start: " << material.dump() << "\n";
    }
  }
  for (const auto& [id, material] : live.materials.items()) {
    if (!fresh.materials.contains(id)) out << "material " << id << " only after the edits\n";
  }
  return readable(out.str());
}

struct Comparison {
  bool ran = false;        // both hosts made every edit and ended cleanly
  std::string failure;     // why not
  std::string difference;  // empty: the renderers agree
};

// Runs the `live` lines and the `fresh` lines in two hosts at once, each against its own renderer
// (`liveEnvironment` set for the first), and compares what the two renderers hold at the end.
inline Comparison compareRuns(const Lines& live, const Lines& fresh, const Environment& liveEnvironment = {}) {
  auto liveRun = std::async(std::launch::async, [&] { return runHost(live, liveEnvironment); });
  const Outcome b = runHost(fresh);
  const Outcome a = liveRun.get();
  Comparison c;
  for (const Outcome* o : {&a, &b}) {
    if (o->exitCode != 0 || o->output.find("Box: ") != std::string::npos || !o->scene.is_object()) {
      c.failure += "host exit code " + std::to_string(o->exitCode) + ":\n" + o->output + "\n";
    }
  }
  if (!c.failure.empty()) return c;
  c.ran = true;
  c.difference = difference(canonical(a.scene), canonical(b.scene));
  return c;
}

inline std::string listed(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

}  // namespace nimbtest::convergence
