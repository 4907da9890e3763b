// Live sync converges: whatever a person edits after Start, the renderer ends up holding what a
// fresh Start of the edited document sends. A seeded random sequence of edits runs through the host
// after Start, against a renderer of its own; the same edits run into a second host, which then
// starts against a second renderer; the two scenes are compared in a canonical form: every node the
// renderer shows (nodes sent whole, and duplicates drawn with their source's meshes where they are
// placed), each shown mesh's material, triangles and texture coordinates, and the materials
// (tests/support/liveSyncConvergence.h runs the hosts and compares).
//
// The suite runs a fixed set of seeds. scripts/converge runs many more (NIMB_CONVERGE_SEEDS picks
// them, e.g. "1-500"); with NIMB_CONVERGE_SHRINK=1 a diverging sequence is cut down to its shortest
// form, which then joins the recorded sequences at the end of this file.
//
// In the Rhino 8 deliverable an incremental push pumps the host's messages (its meters' start and
// end, the flush's waits), and an edit Rhino dispatches there waits for the next push: the random
// sequences there also hold edits made at a pump of a push ("AtPump K EDIT" before the edit whose
// idle push it comes in). The Rhino 8 cases of liveSyncConvergenceTest8.cpp make an edit at each of
// those pumps in turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "liveSyncConvergence.h"
#include "testSupport.h"

namespace {

using namespace nimbtest::convergence;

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

// The message pumps every incremental push makes: in Rhino 8 its material meter's start (1) and end
// (2, 3), its object meter's start (4) and end (the last two; the flush's waits, often none, come
// before them). Rhino 7's meters pump nothing: its sequences hold no edit made at a pump.
constexpr int kPumpsOfEveryPush = nimbtest::kRhino7 ? 0 : 6;

std::string verbOf(const std::string& line) { return line.substr(0, line.find(' ')); }

// Whether the edit surely marks a change for live sync, so that its idle push comes: an added box,
// every edit of a block definition or a material, and a move, turn, scale, deletion or undeletion of
// an object that is no block reference (those of a block that lost its render content mark
// nothing). A layer switch or an attribute change may change nothing, and then marks nothing.
bool surelyPushes(const std::string& edit) {
  static const std::set<std::string> always{"AddBox", "BlockMove", "BlockDelete", "MaterialColor", "MaterialTexture"};
  static const std::set<std::string> ofAnObject{"Move", "Rotate", "Scale", "Delete", "Undelete"};
  const std::string verb = verbOf(edit);
  if (always.count(verb) != 0) return true;
  return ofAnObject.count(verb) != 0 && edit.compare(verb.size() + 1, 1, "r") != 0;
}

// 20 to 60 edits; some with idle time after them, some gathered while live sync is off and sent
// together (with SendModel, or by switching live sync on again). In Rhino 8 an edit that brings a
// push while live sync is on may have another edit made at one of that push's pumps: that one is
// made after it, and goes out with the next push.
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
    const std::string edit = randomEdit(r, doc);
    if (kPumpsOfEveryPush > 0 && batch == 0 && surelyPushes(edit) && r.chance(15)) {
      const std::string pumped = randomEdit(r, doc);
      lines.push_back("AtPump " + std::to_string(r.between(1, kPumpsOfEveryPush)) + " " + pumped);
    }
    lines.push_back(edit);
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

// ---- Running the sequence, live and fresh

bool isSessionCommand(const std::string& line) { return line.rfind("NimbLiveSync", 0) == 0; }
bool isPumped(const std::string& line) { return verbOf(line) == "AtPump"; }
bool isEdit(const std::string& line) { return !isSessionCommand(line) && !isPumped(line) && verbOf(line) != "Idle"; }

// The edit of an "AtPump K EDIT" line.
std::string pumpedEdit(const std::string& line) {
  const std::size_t count = line.find(' ') + 1;
  return line.substr(line.find(' ', count) + 1);
}

// The lines with every edit made at a pump moved to where the document saw it: after the edit whose
// push brought that pump.
Lines inDocumentOrder(const Lines& lines) {
  Lines out, waiting;
  for (const std::string& line : lines) {
    if (isPumped(line)) {
      waiting.push_back(pumpedEdit(line));
      continue;
    }
    out.push_back(line);
    if (isEdit(line)) {
      out.insert(out.end(), waiting.begin(), waiting.end());
      waiting.clear();
    }
  }
  out.insert(out.end(), waiting.begin(), waiting.end());
  return out;
}

// Start, the edits, SendModel (edits left while live sync is off go out too) against one
// renderer; the edits, then Start against another; the two scenes compared.
Comparison compareAfter(const Lines& edits) {
  Lines live{"NimbLiveSyncStart"};
  live.insert(live.end(), edits.begin(), edits.end());
  live.insert(live.end(), {"NimbLiveSyncSendModel", "Idle 20"});
  Lines fresh;
  for (const std::string& line : inDocumentOrder(edits)) {
    if (!isSessionCommand(line)) fresh.push_back(line);
  }
  fresh.insert(fresh.end(), {"NimbLiveSyncStart", "Idle 20"});
  return compareRuns(live, fresh);
}

// Whether every edit made at a pump is still followed by an edit that brings the push of that pump.
bool pumpsKeepTheirPushes(const Lines& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (isPumped(lines[i]) && (i + 1 == lines.size() || !surelyPushes(lines[i + 1]))) return false;
  }
  return true;
}

// The shortest sequence found that still diverges: chunks of the sequence are left out, halving
// their size down to single lines, as long as what is left runs and diverges.
Lines shrink(Lines lines) {
  auto diverges = [](const Lines& candidate) {
    if (!pumpsKeepTheirPushes(candidate)) return false;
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
