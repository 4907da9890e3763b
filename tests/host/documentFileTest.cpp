// The host's document reader against malformed documents: each one is refused with a message
// that names the key and the path to it, and the host program exits with code 2; well-formed
// documents with ids in lower case, groups named by id and nested blocks load.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "RhRdkHeaders.h"
#include "jsonNode.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "testSupport.h"

namespace {

// Result of one load: ok says whether the reader took the text, and error holds its refusal, which
// includes the key path.
struct Loaded {
  bool ok = false;
  std::string error;
};

// Loads into a fresh document and closes it again.
Loaded load(const std::string& json) {
  // Each call gets its own empty document, so tables filled by an earlier case cannot satisfy a
  // reference in this one.
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  Loaded r;
  // The reader's verdict and message are kept before the document is torn down, so they stay valid
  // after closing.
  r.ok = rhinodocfile::loadText(json, "/nonexistent", "", *doc, r.error);
  rdkhost::setFindFileFolders({});
  // The document is released and closed on both outcomes, in this order, just as the other tests
  // here do before closing.
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
  return r;
}

// A small box mesh as JSON. It contains no upper-case BOX, which lets the loop in withBox end.
const char* const kBox = R"({"box": {"min": [0, 0, 0], "max": [1, 1, 1]}})";
std::string withBox(std::string text) {
  // Each pass searches from the start again and replaces one BOX. Because kBox never brings the
  // token back, the loop stops once none is left: "mesh": BOX becomes "mesh": {"box": ...}.
  for (std::size_t at; (at = text.find("BOX")) != std::string::npos;) text.replace(at, 3, kBox);
  return text;
}

// One refused document, the refusal text it must produce, and a name for the test.
struct Malformed {
  const char* what;
  const char* json;     // BOX stands for a small box mesh
  // Only a substring of the error, so a case can stop before the value, as the cases ending in
  // "must be from" do.
  const char* message;  // the part of the refusal that names the key, its path and the fault
};

// Cases are grouped by the kind of fault. Most cases carry one fault, so the message names one
// key. The cycle cases spell out the whole chain of block names from the block back to itself.
const Malformed kMalformed[] = {
    // Arrays shorter or longer than the reader needs.
    {"repeat of one number", R"({"materials": [{"textures": [{"usage": "diffuse", "file": "a.png", "repeat": [4]}]}]})",
     "materials[0].textures[0].repeat: needs 2 items, has 1"},
    {"empty offset", R"({"materials": [{"textures": [{"usage": 1, "file": "a.png", "offset": []}]}]})",
     "materials[0].textures[0].offset: needs 2 items, has 0"},
    {"scale of one number", R"({"blocks": [{"name": "A"}], "objects": [{"type": "instance", "block": "A", "scale": [2]}]})",
     "objects[0].scale: needs 3 items, has 1"},
    {"frustum of two numbers", R"({"view": {"frustum": [1, 2]}})", "view.frustum: needs 6 items, has 2"},
    {"inverted frustum", R"({"namedViews": [{"frustum": [1, -1, -1, 1, 1, 100]}]})",
     "namedViews[0].frustum: needs left < right"},
    {"xform of fifteen numbers", R"({"textureMappings": [{"xform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0]}]})",
     "textureMappings[0].xform: needs 16 items, has 15"},
    {"uv of one number", R"({"objects": [{"mesh": {"vertices": [[0,0,0]], "uvs": [[1]], "faces": []}}]})",
     "objects[0].mesh.uvs[0]: needs 2 items, has 1"},
    {"face of five indices", R"({"objects": [{"mesh": {"vertices": [[0,0,0]], "faces": [[0,0,0,0,0]]}}]})",
     "objects[0].mesh.faces[0]: needs 3 to 4 items, has 5"},
    {"point of two numbers", R"({"lights": [{"location": [1, 2]}]})", "lights[0].location: needs 3 items, has 2"},
    // Numbers out of the range of what they are converted to.
    {"face index beyond an int", R"({"objects": [{"mesh": {"vertices": [[0,0,0],[1,0,0],[0,1,0]],
       "faces": [[0, 4294967297, 2]]}}]})",
     "objects[0].mesh.faces[0][1]: must be a whole number from 0 to 2, is 4294967297"},
    {"face index past the vertices", R"({"objects": [{"mesh": {"vertices": [[0,0,0]], "faces": [[0, 0, -1]]}}]})",
     "objects[0].mesh.faces[0][2]: must be a whole number from 0 to 0, is -1"},
    {"face on a mesh without vertices", R"({"objects": [{"mesh": {"vertices": [], "faces": [[0, 0, 0]]}}]})",
     "objects[0].mesh.faces[0][0]: the mesh has no vertices for a face to use"},
    {"face index beyond an int on a mesh without vertices",
     R"({"objects": [{"mesh": {"vertices": [], "faces": [[4294967296, 4294967297, 18446744073709551615]]}}]})",
     "objects[0].mesh.faces[0][0]: the mesh has no vertices for a face to use"},
    {"colour beyond a byte", R"({"materials": [{"diffuse": [255, 4294967551, 0]}]})",
     "materials[0].diffuse[1]: must be a whole number from 0 to 255"},
    {"fractional colour", R"({"layers": [], "lights": [{"color": [0.5, 0, 0]}]})",
     "lights[0].color[0]: must be a whole number"},
    {"view width beyond an int", R"({"view": {"width": 3000000000}})", "view.width: must be a whole number from 1"},
    {"texture channel beyond an int",
     R"({"materials": [{"textures": [{"usage": "diffuse", "file": "a.png", "channel": 99999999999}]}]})",
     "materials[0].textures[0].channel: must be a whole number from 0 to 2147483647"},
    {"component index beyond an int",
     R"({"materials": [{"name": "m"}], "objects": [{"type": "brep", "componentMaterials": [{"index": 2147483648, "material": "m"}]}]})",
     "objects[0].componentMaterials[0].index: must be a whole number from 0 to 2147483647"},
    {"texture usage beyond an int", R"({"materials": [{"textures": [{"usage": -1, "file": "a.png"}]}]})",
     "materials[0].textures[0].usage: must be a whole number from 0"},
    {"vertex beyond single precision", R"({"objects": [{"mesh": {"vertices": [[1e39,0,0]], "faces": []}}]})",
     "objects[0].mesh.vertices[0][0]: must be from"},
    {"pbr colour beyond single precision", R"({"materials": [{"kind": "pbr", "baseColor": [1, 1e300, 1]}]})",
     "materials[0].baseColor[1]: must be from"},
    {"custom units of zero", R"({"units": {"custom": 0}})", "units.custom: metres per unit must be above zero"},
    // Values of the wrong type name their key.
    {"number for a name", R"({"layers": [{"name": 5}]})", "layers[0].name: must be a string, is number"},
    {"number for a file", R"({"materials": [{"textures": [{"usage": "bump", "file": 7}]}]})",
     "materials[0].textures[0].file: must be a string, is number"},
    {"string for a flag", R"({"objects": [{"type": "curve", "visible": "yes"}]})",
     "objects[0].visible: must be true or false, is string"},
    {"object for a list", R"({"objects": {"type": "curve"}})", "objects: must be an array"},
    {"missing mesh faces", R"({"objects": [{"mesh": {"vertices": []}}]})", "objects[0].mesh: needs \"faces\""},
    // Blocks that contain themselves: Rhino refuses such definitions.
    {"block containing itself", R"({"blocks": [{"name": "A", "objects": [{"type": "instance", "block": "A"}]}]})",
     "blocks[0]: block \"A\" contains itself (\"A\" contains \"A\")"},
    {"blocks containing each other", R"({"blocks": [
       {"name": "A", "objects": [{"mesh": BOX}, {"type": "instance", "block": "B"}]},
       {"name": "B", "objects": [{"type": "instance", "block": "A"}]}]})",
     "blocks[0]: block \"A\" contains itself (\"A\" contains \"B\" contains \"A\")"},
    {"cycle below a sound block", R"({"blocks": [
       {"name": "Top", "objects": [{"type": "instance", "block": "C"}]},
       {"name": "C", "id": "4B000000-0000-4000-8000-000000000001", "objects": [{"type": "instance", "block": "D"}]},
       {"name": "D", "objects": [{"type": "instance", "block": "4b000000-0000-4000-8000-000000000001"}]}]})",
     "block \"C\" contains itself (\"C\" contains \"D\" contains \"C\")"},
    // References to what the document does not have.
    {"missing block", R"({"objects": [{"type": "instance", "block": "Nowhere"}]})",
     "objects[0].block: unknown block: Nowhere"},
    {"missing block id", R"({"objects": [{"type": "instance", "block": "4B000000-0000-4000-8000-000000000009"}]})",
     "objects[0].block: unknown block: 4B000000-0000-4000-8000-000000000009"},
    {"missing owner", R"({"objects": [{"type": "curve",
       "customMeshes": [{"owner": "4F000000-0000-4000-8000-000000000001", "mesh": BOX}]}]})",
     "objects[0].customMeshes[0].owner: no object has the id 4F000000-0000-4000-8000-000000000001"},
    {"owner that is no id", R"({"objects": [{"type": "curve", "customMeshes": [{"owner": "lamp", "mesh": BOX}]}]})",
     "objects[0].customMeshes[0].owner: not an id: lamp"},
    {"missing layer", R"({"layers": [{"name": "A"}], "objects": [{"type": "curve", "layer": "B"}]})",
     "objects[0].layer: unknown layer: B"},
    {"missing parent layer", R"({"layers": [{"name": "A", "parent": "Later"}, {"name": "Later"}]})",
     "layers[0].parent: unknown layer: Later"},
    {"missing material", R"({"objects": [{"type": "curve", "material": "Gold"}]})",
     "objects[0].material: unknown material: Gold"},
    {"missing layer material", R"({"layers": [{"name": "A", "material": "Gold"}]})",
     "layers[0].material: unknown material: Gold"},
    {"missing group", R"({"groups": [{"name": "G"}], "objects": [{"type": "curve", "groups": ["H"]}]})",
     "objects[0].groups[0]: unknown group: H"},
    // Duplicate ids, also when they differ only in case.
    {"duplicate object ids", R"({"objects": [{"type": "curve", "id": "0B000000-0000-4000-8000-00000000000A"},
       {"type": "curve", "id": "0b000000-0000-4000-8000-00000000000a"}]})",
     "objects[1]: a second object with the id 0B000000-0000-4000-8000-00000000000A"},
    {"light with an object's id", R"({"objects": [{"type": "curve", "id": "0B000000-0000-4000-8000-00000000000A"}],
       "lights": [{"id": "0B000000-0000-4000-8000-00000000000A"}]})",
     "lights[0]: a second object with the id"},
    {"duplicate layer ids", R"({"layers": [{"name": "A", "id": "1A000000-0000-4000-8000-000000000001"},
       {"name": "B", "id": "1a000000-0000-4000-8000-000000000001"}]})",
     "layers[1]: a second layer with the id 1A000000-0000-4000-8000-000000000001"},
    {"duplicate material ids", R"({"materials": [{"id": "2A000000-0000-4000-8000-000000000001"},
       {"kind": "pbr", "id": "2A000000-0000-4000-8000-000000000001"}]})",
     "materials[1]: a second material with the id"},
    {"duplicate block ids", R"({"blocks": [{"name": "A", "id": "3A000000-0000-4000-8000-000000000001"},
       {"name": "B", "id": "3A000000-0000-4000-8000-000000000001"}]})",
     "blocks[1]: a second block with the id"},
    {"duplicate group ids", R"({"groups": [{"name": "A", "id": "5A000000-0000-4000-8000-000000000001"},
       {"name": "B", "id": "5A000000-0000-4000-8000-000000000001"}]})",
     "groups[1]: a second group with the id"},
    {"duplicate view ids", R"({"namedViews": [{"id": "6A000000-0000-4000-8000-000000000001"},
       {"id": "6A000000-0000-4000-8000-000000000001"}]})",
     "namedViews[1]: a second named view with the id"},
    {"id that is no id", R"({"layers": [{"name": "A", "id": "A-1"}]})", "layers[0].id: not an id: A-1"},
    // A name two groups share picks neither of them.
    {"ambiguous group name", R"({"groups": [{"name": "G"}, {"name": "G"}], "objects": [{"type": "curve", "groups": ["G"]}]})",
     "objects[0].groups[0]: more than one group is named G; name it by its id"},
};

// Lets gtest print a parameter by its description rather than dumping the struct's bytes.
void PrintTo(const Malformed& m, std::ostream* out) { *out << m.what; }

// No fixture state is needed: each case loads and closes its own document through load().
class MalformedDocument : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedDocument, IsRefusedNamingTheKeyAndItsPath) {
  // BOX is expanded before loading. The document must fail, and the error must contain the case's
  // message anywhere in it.
  Loaded r = load(withBox(GetParam().json));
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(GetParam().message), std::string::npos) << "error: " << r.error;
}

// gtest test names may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(DocumentFile, MalformedDocument, testing::ValuesIn(kMalformed),
                         [](const testing::TestParamInfo<Malformed>& info) {
                           std::string name;
                           // Each other character becomes an underscore, so "repeat of one number"
                           // becomes repeat_of_one_number. Two descriptions that map to the same
                           // name would clash, because gtest refuses duplicate parameterized
                           // names.
                           for (const char* c = info.param.what; *c; ++c) name += std::isalnum(*c) ? *c : '_';
                           return name;
                         });

// Whole numbers are checked against the caller's range and the range of an int, whatever the
// caller asks: an empty range takes nothing, and nothing is narrowed.
struct IntegerCase {
  // JSON text parsed into the value under test.
  const char* value;
  // Range the caller asks for. It may be empty, as with 0 to -1, or reach beyond an int, as with 1
  // << 40.
  long long least, most;
  // When this is not null it must equal the thrown message exactly, including the path n.
  const char* refusal;  // null when the value is taken
};

// The first two cases take the int limits themselves. The rest refuse values beyond an int or an
// empty range. With the range 0 to 1 << 40, the message clamps the top to 2147483647, so the
// caller's range is printed only as far as an int reaches. An array is refused by its type.
const IntegerCase kIntegerCases[] = {
    {"2147483647", 0, std::numeric_limits<int>::max(), nullptr},
    {"-2147483648", std::numeric_limits<int>::min(), 0, nullptr},
    {"2147483648", 0, std::numeric_limits<int>::max(), "n: must be a whole number from 0 to 2147483647, is 2147483648"},
    {"0", 0, -1, "n: must be a whole number from 0 to -1, is 0"},
    {"4294967296", 0, -1, "n: must be a whole number from 0 to -1, is 4294967296"},
    {"4294967297", 0, 1LL << 40, "n: must be a whole number from 0 to 2147483647, is 4294967297"},
    {"-4294967295", -(1LL << 40), 0, "n: must be a whole number from -2147483648 to 0, is -4294967295"},
    {"18446744073709551615", 0, 1LL << 40, "n: must be a whole number from 0 to 2147483647, is 18446744073709551615"},
    {"[1]", 0, 10, "n: must be a whole number, is array"},
};

// Calls the whole-number reader directly on a parsed value, without a document.
TEST(DocumentFile, WholeNumbersStayInTheirRangeAndInAnInt) {
  for (const IntegerCase& c : kIntegerCases) {
    const nlohmann::json value = nlohmann::json::parse(c.value);
    // n is the path that starts every message, as in "n: must be ...".
    const rhinodocfile::JsonNode node(value, "n");
    try {
      // Either returns an int or throws runtime_error. No value is ever narrowed into range.
      const int taken = node.integer(c.least, c.most);
      EXPECT_TRUE(c.refusal == nullptr) << c.value << " was taken as " << taken << ", not refused: " << c.refusal;
      // A taken value must print back as its own JSON text, so 2147483647 comes back as
      // 2147483647.
      EXPECT_EQ(std::to_string(taken), c.value);
    } catch (const std::runtime_error& e) {
      // A case with no refusal that still throws is compared with "(taken)", so the failure shows
      // the unexpected message.
      EXPECT_STREQ(e.what(), c.refusal ? c.refusal : "(taken)") << c.value;
    }
  }
}

// A value nested far deeper than any document needs, where a number belongs, is refused by its
// type: the refusal never writes the value out.
TEST(DocumentFile, ADeeplyNestedValueIsRefusedByItsType) {
  // 300000 opening brackets and their matching closing brackets. The parse itself must succeed for
  // the check after it to be reached.
  const std::string nested = std::string(300000, '[') + std::string(300000, ']');
  // The nested value sits where the first face index belongs. The face still has three items, so
  // the item-count check passes and the index check is the one that refuses it.
  Loaded r = load(R"({"objects": [{"mesh": {"vertices": [[0,0,0]], "faces": [[)" + nested + ", 0, 0]]}}]}");
  EXPECT_FALSE(r.ok);
  // Exact equality, so no part of the nested value may appear in the message.
  EXPECT_EQ(r.error, "objects[0].mesh.faces[0][0]: must be a whole number, is array");
}

// A chain of blocks as deep as a document may nest them: each block holds a reference to the
// next, the last one a box, and the document one reference to the first. It loads at any depth;
// a cycle at the bottom of the chain is refused naming the blocks of the cycle alone.
struct BlockChain {
  // Name used for the test and when printing the parameter.
  const char* what;
  // Number of blocks L0 to L(levels-1).
  int levels;
  // Needs at least two levels, because the last block refers to level levels - 2.
  bool cycleAtTheBottom;  // the last block holds a reference to the one above it instead of the box
};

void PrintTo(const BlockChain& c, std::ostream* out) { *out << c.what; }

// Builds the document text for a chain. Each block Li holds one reference to L(i+1), and the last
// block holds either the box or a reference back. For two levels with a cycle, L0 holds L1 and L1
// holds L0.
std::string blockChain(const BlockChain& c) {
  auto reference = [](int level) { return R"({"type": "instance", "block": "L)" + std::to_string(level) + R"("})"; };
  std::string text = R"({"blocks": [)";
  for (int i = 0; i < c.levels; ++i) {
    const bool last = i + 1 == c.levels;
    // The last block's content is chosen here: a reference upward closes a two-block cycle, and
    // otherwise it gets the box.
    const std::string inside = !last ? reference(i + 1) : c.cycleAtTheBottom ? reference(i - 1) : std::string(kBox);
    text +=
        std::string(i == 0 ? "" : ",\n") + R"({"name": "L)" + std::to_string(i) + R"(", "objects": [)" + inside + "]}";
  }
  // The document's single object is the reference named top that points at L0.
  return text + R"(], "objects": [{"name": "top", "type": "instance", "block": "L0"}]})";
}

// The depths go up to a hundred thousand. The one cycle case has thirty thousand levels, so the
// cycle lies far below the first block.
const BlockChain kBlockChains[] = {
    {"OneLevel", 1, false},
    {"TwoLevels", 2, false},
    {"AThousandLevels", 1000, false},
    {"ThirtyThousandLevels", 30000, false},
    {"AHundredThousandLevels", 100000, false},
    {"ThirtyThousandLevelsEndingInACycle", 30000, true},
};

class DeepBlockChain : public testing::TestWithParam<BlockChain> {};

TEST_P(DeepBlockChain, LoadsAtAnyDepthAndACycleAtItsBottomIsRefused) {
  const BlockChain& c = GetParam();
  // Loads directly rather than through load(), because the table counts must be read before the
  // document is closed.
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  const bool loaded = rhinodocfile::loadText(blockChain(c), "/nonexistent", "", *doc, error);
  if (c.cycleAtTheBottom) {
    EXPECT_FALSE(loaded);
    // For 30000 levels, above is "L29998" and below is "L29999". The message keeps the path
    // blocks[0] but names only those two blocks, not the whole chain.
    const std::string above = "\"L" + std::to_string(c.levels - 2) + "\"";
    const std::string below = "\"L" + std::to_string(c.levels - 1) + "\"";
    EXPECT_EQ(error, "blocks[0]: block " + above + " contains itself (" + above + " contains " + below + " contains " +
                         above + ")");
  } else {
    EXPECT_TRUE(loaded) << error;
    // One definition per level.
    EXPECT_EQ(doc->InstanceDefinitionTable().InstanceDefinitionCount(), c.levels);
    // Each block holds one object, a reference or the box, and the document adds top. With two
    // levels that makes L0's reference, L1's box and top, which is 3.
    EXPECT_EQ(doc->ObjectCount(), c.levels + 1);
  }
  // Teardown runs on both branches, because the checks above use EXPECT and never return early.
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

INSTANTIATE_TEST_SUITE_P(DocumentFile, DeepBlockChain, testing::ValuesIn(kBlockChains),
                         [](const testing::TestParamInfo<BlockChain>& info) { return std::string(info.param.what); });

// Ids as real files converted to the document format write them, in lower case, find what the
// file lists in upper case and the other way round; groups are found by id, so two groups that
// share a name stay two groups.
TEST(DocumentFile, FindsIdsWhateverTheirCaseAndGroupsById) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  // Ids are written in lower case in one place and upper case in another on purpose. The material,
  // the layer, the parent layer, the blocks and the customMeshes owner are each named in the other
  // case from their definition.
  ASSERT_TRUE(rhinodocfile::loadText(withBox(R"({
    "materials": [{"name": "Oak", "id": "67bfd040-aaaa-4bbb-8ccc-0123456789ab"}],
    "layers": [{"name": "Walls", "id": "67BFD040-0000-4000-8000-00000000000A", "material": "67BFD040-AAAA-4BBB-8CCC-0123456789AB"},
               {"name": "Inner", "parent": "67bfd040-0000-4000-8000-00000000000a"}],
    "groups": [{"name": "G", "id": "7A000000-0000-4000-8000-000000000001"},
               {"name": "G", "id": "7a000000-0000-4000-8000-000000000002"}],
    "blocks": [{"name": "Leaf", "id": "8a000000-0000-4000-8000-000000000001", "objects": [{"mesh": BOX}]},
               {"name": "Twig", "objects": [{"type": "instance", "block": "8A000000-0000-4000-8000-000000000001"},
                                            {"type": "instance", "block": "Leaf"}]}],
    "objects": [
      {"name": "a", "mesh": BOX, "layer": "67bfd040-0000-4000-8000-00000000000a", "materialSource": "object",
       "material": "67bfd040-aaaa-4bbb-8ccc-0123456789ab", "groups": ["7a000000-0000-4000-8000-000000000001"]},
      {"name": "b", "type": "instance", "block": "Twig", "groups": ["7A000000-0000-4000-8000-000000000002"],
       "customMeshes": [{"owner": "9a000000-0000-4000-8000-000000000001", "mesh": BOX}]},
      {"name": "c", "id": "9A000000-0000-4000-8000-000000000001", "type": "curve"}]})"),
                                     "/nonexistent", "", *doc, error))
      << error;
  // Linear search by object name that returns the first match. It returns null when no object has
  // that name, and the ASSERTs below catch that.
  auto named = [&](const char* name) -> const CRhinoObject* {
    for (int i = 0; i < doc->ObjectCount(); ++i) {
      if (ON_String(doc->ObjectAt(i)->Attributes().m_name).str() == name) return doc->ObjectAt(i);
    }
    return nullptr;
  };
  const CRhinoObject* a = named("a");
  const CRhinoObject* b = named("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // a names its layer by the lower-case form of Walls' upper-case id.
  EXPECT_EQ(ON_String(doc->LayerTable()[a->Attributes().m_layer_index].Name()).str(), "Walls");
  // The material found for the whole object must be Oak, which a names by a lower-case id.
  const CRhRdkMaterial* oak = a->ObjectRdkMaterial(ON_COMPONENT_INDEX(), ON_nil_uuid);
  ASSERT_NE(oak, nullptr);
  EXPECT_EQ(ON_String(oak->InstanceName()).str(), "Oak");
  // Inner is layer 1 and Walls is layer 0, in the order the document lists them. Inner's parent
  // was named by the lower-case id.
  EXPECT_EQ(doc->LayerTable()[1].ParentLayerId(), doc->LayerTable()[0].Id());
  ASSERT_EQ(a->Attributes().GroupCount(), 1);
  ASSERT_EQ(b->Attributes().GroupCount(), 1);
  // Both groups are named G but have different ids, so a and b must end up in two distinct groups.
  EXPECT_NE(a->Attributes().TopGroup(), b->Attributes().TopGroup());
  // Nested blocks that do not cycle still render through the stand-in's meshable test.
  EXPECT_TRUE(b->IsMeshable(ON::mesh_type::render_mesh));
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

// The stand-in's block reference stays safe when an edit made a block contain itself, which the
// reader never lets through.
TEST(DocumentFile, MeshableTestSurvivesABlockEditedIntoItself) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  // A document with one block A and one reference r to it, loaded without error before the edit.
  ASSERT_TRUE(rhinodocfile::loadText(R"({"blocks": [{"name": "A", "objects": [{"type": "curve"}]}],
    "objects": [{"name": "r", "type": "instance", "block": "A"}]})",
                                     "/nonexistent", "", *doc, error))
      << error;
  // Index 0 is A, the only block in the document.
  CRhinoInstanceDefinition* a = doc->InstanceDefinitionTable().DefinitionForEditing(0);
  // A new reference to A, flagged as block geometry, is added to the document and then to A's
  // object list. After this, A contains itself, which the reader would have refused.
  auto self = std::make_unique<CRhinoInstanceObject>();
  self->SetInstanceDefinitionId(a->Id());
  self->SetInstanceDefinitionGeometry(true);
  a->AddObjectId(doc->AddObject(std::move(self))->Id());
  const CRhinoObject* r = nullptr;
  for (int i = 0; i < doc->ObjectCount(); ++i) {
    if (ON_String(doc->ObjectAt(i)->Attributes().m_name).str() == "r") r = doc->ObjectAt(i);
  }
  ASSERT_NE(r, nullptr);
  // The render-mesh test on r must return, and answer false, even though following A now leads
  // back to A.
  EXPECT_FALSE(r->IsMeshable(ON::mesh_type::render_mesh));
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
}

// The host program refuses the document before it loads the plug-in, with exit code 2.
TEST(DocumentFile, HostExitsWithCodeTwoNamingTheKey) {
  nimbtest::TempDir dir;
  const auto file = dir.path() / "bad.json";
  // The same malformed text as the repeat-of-one-number case, written to a file the host reads
  // with --doc.
  std::ofstream(file) << R"({"materials": [{"textures": [{"usage": "diffuse", "file": "a.png", "repeat": [4]}]}]})";
  // Runs through the shell so that 2>&1 folds standard error into the captured output, wherever
  // the host writes its refusal.
  auto run = nimbtest::runProcess(
      {"/bin/sh", "-c", std::string(NIMB_TEST_HOST) + " --quiet --doc '" + file.string() + "' 2>&1"});
  // Exit code 2 is the host's code for a refused document.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.out.find("materials[0].textures[0].repeat: needs 2 items, has 1"), std::string::npos) << run.out;
}

}  // namespace
