// Live sync converges: whatever a person edits after Start, the renderer ends up holding what a
// fresh Start of the edited document sends. A seeded random sequence of edits runs through the host
// after Start, against a renderer of its own; the same edits run into a second host, which then
// starts against a second renderer; the two scenes are compared in a canonical form: every node the
// renderer shows (nodes sent whole, and duplicates drawn with their source's meshes where they are
// placed), each shown mesh's material, triangles and texture coordinates, and the materials.
//
// The suite runs a fixed set of seeds. scripts/converge runs many more (NIMB_CONVERGE_SEEDS picks
// them, e.g. "1-500"); with NIMB_CONVERGE_SHRINK=1 a diverging sequence is cut down to its shortest
// form, which then joins the recorded sequences at the end of this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

const std::string kDocument = NIMB_CONVERGENCE_DIR "/document.json";
// Edits name texture files under this token; it stands for the fixture's texture folder.
const std::string kTexturesToken = "@textures@";
const std::string kTextures = NIMB_CONVERGENCE_DIR "/textures";

// ---- Random edits

// SplitMix64: the same numbers for a seed on every platform and library.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(std::size_t n) { return static_cast<int>(next() % n); }
  int between(int least, int most) { return least + below(static_cast<std::size_t>(most - least + 1)); }
  bool chance(int percent) { return below(100) < percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(below(items.size()))];
  }

 private:
  std::uint64_t state;
};

std::string quoted(const std::string& name) { return name.find(' ') == std::string::npos ? name : '"' + name + '"'; }

// What the fixture document holds, as far as the edits name it, and what the edits made of it.
struct EditableDocument {
  Lines objects{"f1", "f2", "t1", "t2", "d1", "d2", "g1", "a1", "l1", "p1", "h1", "h2", "x1", "x2", "b1",
                "s1", "k1", "m1", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9", "r10", "r11"};
  Lines deleted;
  std::vector<std::pair<std::string, Lines>> blocks{
      {"Leg", {"post", "cap", "foot"}}, {"Table", {"top", "leg a", "leg b", "runner", "shade"}}, {"Lamp", {"bulb"}}};
  const Lines layers{"Default", "Frame", "Trim", "Detail", "Ghost", "Attic", "Loft", "Parts", "Props", "Shelf"};
  const Lines materials{"Oak", "Brass", "Clay", "Steel", "Plain", "Glass", "Paint", "Tiles"};
  int added = 0;
};

std::string randomEdit(Random& r, EditableDocument& doc) {
  auto number = [&](int least, int most) { return std::to_string(r.between(least, most)); };
  auto offset = [&] { return number(-3, 3) + " " + number(-3, 3) + " " + number(0, 2); };
  for (;;) {
    switch (r.below(14)) {
      case 0:
      case 1:
        return "Move " + r.pick(doc.objects) + " " + offset();
      case 2: {
        const std::string turn = "Rotate " + r.pick(doc.objects) + " " + std::to_string(15 * r.between(1, 23));
        return r.chance(50) ? turn : turn + " " + number(0, 20) + " " + number(0, 10) + " 0";
      }
      case 3:
        return "Scale " + r.pick(doc.objects) + " " + (r.chance(50) ? "2" : "0.5") + " " + number(0, 20) + " " +
               number(0, 10) + " 0";
      case 4: {
        if (doc.objects.size() < 4) continue;
        const int at = r.below(doc.objects.size());
        doc.deleted.push_back(doc.objects[at]);
        doc.objects.erase(doc.objects.begin() + at);
        return "Delete " + doc.deleted.back();
      }
      case 5: {
        if (doc.deleted.empty()) continue;
        const int at = r.below(doc.deleted.size());
        doc.objects.push_back(doc.deleted[at]);
        doc.deleted.erase(doc.deleted.begin() + at);
        return "Undelete " + doc.objects.back();
      }
      case 6: {
        doc.objects.push_back("n" + std::to_string(++doc.added));
        const int x = r.between(-5, 25), y = r.between(-5, 12), z = r.between(0, 3);
        return "AddBox " + doc.objects.back() + " " + r.pick(doc.layers) + " " + std::to_string(x) + " " +
               std::to_string(y) + " " + std::to_string(z) + " " + std::to_string(x + r.between(1, 2)) + " " +
               std::to_string(y + 1) + " " + std::to_string(z + 1);
      }
      case 7:
        return "SetLayer " + r.pick(doc.objects) + " " + r.pick(doc.layers);
      case 8:
        return "SetMaterial " + r.pick(doc.objects) + " " + r.pick(doc.materials);
      case 9:
      case 10:
        return (r.chance(50) ? "HideLayer " : "ShowLayer ") + r.pick(doc.layers);
      case 11: {
        auto& [block, members] = doc.blocks[static_cast<std::size_t>(r.below(doc.blocks.size()))];
        if (members.empty()) continue;
        if (r.chance(70)) return "BlockMove " + block + " " + quoted(r.pick(members)) + " " + offset();
        const int at = r.below(members.size());
        const std::string member = members[static_cast<std::size_t>(at)];
        members.erase(members.begin() + at);
        return "BlockDelete " + block + " " + quoted(member);
      }
      case 12:
        return "MaterialColor " + r.pick(doc.materials) + " " + number(0, 255) + " " + number(0, 255) + " " +
               number(0, 255);
      default:
        return "MaterialTexture " + r.pick(doc.materials) + " " + r.pick(Lines{"diffuse", "transparency", "bump"}) +
               " " + kTexturesToken + (r.chance(50) ? "/grain.png" : "/dots.png");
    }
  }
}

// 20 to 60 edits; some with idle time after them, some gathered while live sync is off and sent
// together (with SendModel, or by switching live sync on again).
Lines randomEdits(std::uint64_t seed) {
  Random r(seed);
  EditableDocument doc;
  Lines lines;
  const int count = r.between(20, 60);
  int batch = 0;  // edits left in the batch gathered while live sync is off
  for (int i = 0; i < count; ++i) {
    if (batch == 0 && r.chance(10)) {
      lines.push_back("NimbLiveSyncLiveSyncOff");
      batch = r.between(2, 5);
    }
    lines.push_back(randomEdit(r, doc));
    if (batch > 0 && (--batch == 0 || i + 1 == count)) {
      if (r.chance(50)) lines.push_back("NimbLiveSyncSendModel");
      lines.push_back("NimbLiveSyncLiveSyncOn");
      batch = 0;
    } else if (batch == 0 && r.chance(20)) {
      lines.push_back("Idle " + std::to_string(r.pick(std::vector<int>{5, 30, 80})));
    }
  }
  return lines;
}

// ---- Running a host against a renderer of its own

struct Outcome {
  int exitCode = -1;
  std::string output;  // the host's command line
  json scene;          // what the renderer holds once the host has ended
};

bool isSessionCommand(const std::string& line) { return line.rfind("NimbLiveSync", 0) == 0; }

Outcome runHost(const Lines& lines) {
  Outcome outcome;
  nimbtest::RenderProcess renderer;
  if (renderer.port() == 0) {
    outcome.output = "the renderer did not start";
    return outcome;
  }
  nimbtest::TempDir dir;
  nimbtest::writeFile(dir / "answers.txt", "# boxes take their default button\n");
  Lines args{NIMB_TEST_HOST,           "--plugin", NIMB_TEST_MODULE, "--doc", kDocument, "--log-dir", dir.path().string(),
             "--answers",              (dir / "answers.txt").string()};
  for (std::string line : lines) {
    if (auto at = line.find(kTexturesToken); at != std::string::npos) line.replace(at, kTexturesToken.size(), kTextures);
    args.push_back(line);
  }
  // No dialog of the plug-in opens here, so the host needs no display (and starts faster without).
  std::map<std::string, std::optional<std::string>> env{
      {"NIMB_RENDER_PORT", std::to_string(renderer.port())}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
  // Under AddressSanitizer the leak check at the host's exit reads the dynamic thread-local storage
  // of the loaded plug-in through the runtime's own record, which this C library lays out otherwise:
  // after some edit sequences its tracer dies on it. Leaks are still looked for without that record.
  if (const char* asan = std::getenv("ASAN_OPTIONS")) env["ASAN_OPTIONS"] = std::string(asan) + ":intercept_tls_get_addr=0";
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

std::vector<ShownMesh> shownMeshes(const json& meshes, const json& matrix) {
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
CanonicalScene canonical(const json& scene) {
  CanonicalScene out;
  const json nodes = scene.value("nodes", json::object());
  for (const auto& [name, node] : nodes.items()) {
    std::vector<ShownMesh> meshes;
    if (node.contains("source")) {
      const std::string source = node.value("source", std::string());
      if (nodes.contains(source)) meshes = shownMeshes(nodes[source].value("meshes", json()), node.value("matrix", json()));
    } else if (node.value("flag", true)) {
      meshes = shownMeshes(node.value("meshes", json()), node.value("matrix", json()));
    }
    if (!meshes.empty()) out.nodes[name] = std::move(meshes);
  }
  out.materials = scene.value("materials", json::object());
  return out;
}

bool near(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Float positions of the renderer, placed through different but equal transforms.
    if (std::fabs(a[i] - b[i]) > 1e-3 + 1e-5 * std::fabs(a[i])) return false;
  }
  return true;
}

bool sameMesh(const ShownMesh& a, const ShownMesh& b) {
  return a.material == b.material && near(a.corners, b.corners) && near(a.uvs, b.uvs);
}

// The ids of the fixture's layers, objects, blocks, groups and materials by name, so that a
// difference reads in the document's own words.
const std::map<std::string, std::string>& fixtureNames() {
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

std::string readable(std::string text) {
  for (const auto& [id, name] : fixtureNames()) {
    for (auto at = text.find(id); at != std::string::npos; at = text.find(id, at)) text.replace(at, id.size(), name);
  }
  return text;
}

std::string describe(const std::vector<ShownMesh>& meshes) {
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
std::string difference(const CanonicalScene& live, const CanonicalScene& fresh) {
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

// Start, the edits, SendModel (edits left while live sync is off go out too) against one
// renderer; the edits, then Start against another; the two scenes compared.
Comparison compareAfter(const Lines& edits) {
  Lines live{"NimbLiveSyncStart"};
  live.insert(live.end(), edits.begin(), edits.end());
  live.insert(live.end(), {"NimbLiveSyncSendModel", "Idle 20"});
  Lines fresh;
  for (const std::string& line : edits) {
    if (!isSessionCommand(line)) fresh.push_back(line);
  }
  fresh.insert(fresh.end(), {"NimbLiveSyncStart", "Idle 20"});
  auto liveRun = std::async(std::launch::async, runHost, live);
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

std::string listed(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += "  " + line + "\n";
  return text;
}

// The shortest sequence found that still diverges: chunks of the sequence are left out, halving
// their size down to single lines, as long as what is left runs and diverges.
Lines shrink(Lines lines) {
  auto diverges = [](const Lines& candidate) {
    const Comparison c = compareAfter(candidate);
    return c.ran && !c.difference.empty();
  };
  for (std::size_t chunk = std::max<std::size_t>(1, lines.size() / 2);; chunk /= 2) {
    for (std::size_t from = 0; from < lines.size();) {
      Lines candidate = lines;
      candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(from),
                      candidate.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), from + chunk)));
      if (diverges(candidate)) {
        lines = std::move(candidate);
      } else {
        from += chunk;
      }
    }
    if (chunk == 1) return lines;
  }
}

void expectConverges(const Lines& edits, const std::string& what) {
  const Comparison c = compareAfter(edits);
  ASSERT_TRUE(c.ran) << what << "\n" << listed(edits) << c.failure;
  if (c.difference.empty()) return;
  std::string shrunk;
  if (std::getenv("NIMB_CONVERGE_SHRINK") != nullptr) shrunk = "shortest diverging form:\n" + listed(shrink(edits));
  ADD_FAILURE() << what << ": the renderer holds something else than a fresh Start sends after\n"
                << listed(edits) << c.difference << shrunk;
}

// The fixed seeds of the suite, or the ones NIMB_CONVERGE_SEEDS names ("A-B" or "A").
std::vector<std::uint64_t> seeds() {
  std::uint64_t first = 1, last = 20;
  if (const char* named = std::getenv("NIMB_CONVERGE_SEEDS")) {
    const std::string text = named;
    const auto dash = text.find('-');
    first = std::stoull(text.substr(0, dash));
    last = dash == std::string::npos ? first : std::stoull(text.substr(dash + 1));
  }
  std::vector<std::uint64_t> out;
  for (std::uint64_t s = first; s <= last; ++s) out.push_back(s);
  return out;
}

class LiveSyncConverges : public testing::TestWithParam<std::uint64_t> {};

TEST_P(LiveSyncConverges, AfterTheRandomEditsOfTheSeed) {
  expectConverges(randomEdits(GetParam()), "seed " + std::to_string(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, LiveSyncConverges, testing::ValuesIn(seeds()),
                         [](const testing::TestParamInfo<std::uint64_t>& info) {
                           return "seed" + std::to_string(info.param);
                         });

// Every sequence that ever diverged, in its shortest form. The fixture's layers: Frame > Trim >
// Detail; Ghost hidden only in the model; Attic off in the file, with Loft below it; Parts holds
// block content; Props > Shelf holds references.
struct RecordedSequence {
  const char* name;
  Lines edits;
};
void PrintTo(const RecordedSequence& s, std::ostream* out) { *out << s.name; }

const RecordedSequence kRecorded[] = {
    {"HidingALayerHidesItsSublayers", {"HideLayer Frame"}},
    {"ShowingALayerHiddenOnlyInTheModel", {"ShowLayer Ghost"}},
    {"ShowingALayerOffInTheFile", {"ShowLayer Attic"}},
    {"ShowingASublayerOfALayerThatIsOff", {"ShowLayer Loft"}},
    {"EditingWhileAParentLayerIsOff", {"HideLayer Trim", "SetMaterial d1 Plain", "ShowLayer Trim"}},
    {"HidingTheLayerOfBlockContent", {"HideLayer Parts"}},
    {"HidingTheLayersOfNestedBlockContent",
     {"Delete r10", "Delete r8", "BlockDelete Table \"leg a\"", "HideLayer Frame"}},
    {"DeletingTheLastObjectOfABlock", {"BlockDelete Lamp bulb"}},
    {"MovingAnObjectWithItsOwnMaterialToAnotherLayer", {"SetLayer f2 Trim"}},
    {"MovingAnObjectWithItsParentsMaterialToAnotherLayer", {"SetLayer t2 Detail"}},
    {"EditingAnObjectOnALayerHiddenOnlyInTheModel", {"Move g1 1 0 0"}},
    {"EditingAReferenceOnALayerHiddenOnlyInTheModel", {"Move r5 1 0 0"}},
    {"TurningAReferenceWhoseMaterialComesFromItsParent", {"Rotate r2 30"}},
    {"EditingAnObjectInNoSpace", {"Move s1 1 0 0"}},
};

class LiveSyncConvergesAfterRecorded : public testing::TestWithParam<RecordedSequence> {};

TEST_P(LiveSyncConvergesAfterRecorded, Edits) { expectConverges(GetParam().edits, GetParam().name); }

INSTANTIATE_TEST_SUITE_P(Sequences, LiveSyncConvergesAfterRecorded, testing::ValuesIn(kRecorded),
                         [](const testing::TestParamInfo<RecordedSequence>& info) { return info.param.name; });

}  // namespace
