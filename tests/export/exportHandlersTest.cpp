// The writing handlers of the unit exporters, in process against the renderer library's recorder:
// block references in a merged session (an earlier reference of the same block serves later ones
// that differ from it rigidly as duplicates), block references in a unit's own session (carried to
// the bottom centre of the block's visible box, or written where they stand when no longer
// rigid), and the materials of a session (converted and sent once, named for their meshes, their
// pictures copied into the unit's folder, the first of two of one name kept).
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <nlohmann/json.hpp>

#include "RhRdkDocument.h"
#include "logCapture.h"
#include "nimbPluginRecorder.h"
#include "nimbRhinoMtlHandler.h"
#include "nimbRhinoObjectHandler.h"
#include "plugInFolder.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "testSupport.h"
#include "textConvert.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using Sub = NimbRhinoExporterTf::NimbRhinoExporterSub;
using Merged = NimbRhinoExporterTf::NimbRhinoExporterMerged;

namespace {

// Metres. "Crate" is a box of 1 x 2 x 1 with a hidden tag far off its corner; "Painted" a box that
// takes its material from the reference; "Barrel" another block.
const char* const kBlocks = R"({
  "units": "meters",
  "layers": [{"name": "Stock"}],
  "materials": [{"name": "Paint", "id": "7E0000F0-0000-4000-8000-000000000001", "diffuse": [200, 30, 30]}],
  "blocks": [
    {"name": "Crate", "id": "7E0000F0-0000-4000-8000-000000000011", "objects": [
      {"name": "crate box", "layer": "Stock", "mesh": {"box": {"min": [0, 0, 0], "max": [1, 2, 1]}}},
      {"name": "crate tag", "layer": "Stock", "mode": "hidden", "mesh": {"box": {"min": [5, 5, 5], "max": [6, 6, 6]}}}]},
    {"name": "Painted", "id": "7E0000F0-0000-4000-8000-000000000012", "objects": [
      {"name": "painted box", "layer": "Stock", "materialSource": "parent",
       "mesh": {"box": {"min": [0, 0, 0], "max": [1, 1, 1]}}}]},
    {"name": "Barrel", "id": "7E0000F0-0000-4000-8000-000000000013", "objects": [
      {"name": "barrel box", "layer": "Stock", "mesh": {"box": {"min": [0, 0, 0], "max": [1, 1, 3]}}}]}],
  "objects": [
    {"name": "moved", "id": "7E0000F0-0000-4000-8000-000000000021", "type": "instance", "block": "Crate",
     "translate": [10, 0, 0]},
    {"name": "turned", "id": "7E0000F0-0000-4000-8000-000000000022", "type": "instance", "block": "Crate",
     "rotateZ": 90, "translate": [20, 0, 0]},
    {"name": "grown", "id": "7E0000F0-0000-4000-8000-000000000023", "type": "instance", "block": "Crate",
     "scale": 2, "translate": [30, 0, 0]},
    {"name": "sheared", "id": "7E0000F0-0000-4000-8000-000000000024", "type": "instance", "block": "Crate",
     "xform": [1, 0.5, 0, 40, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]},
    {"name": "sheared moved", "id": "7E0000F0-0000-4000-8000-000000000025", "type": "instance", "block": "Crate",
     "xform": [1, 0.5, 0, 45, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]},
    {"name": "barrel", "id": "7E0000F0-0000-4000-8000-000000000026", "type": "instance", "block": "Barrel",
     "translate": [10, 0, 0]},
    {"name": "painted one", "id": "7E0000F0-0000-4000-8000-000000000027", "type": "instance", "block": "Painted",
     "materialSource": "object", "material": "Paint", "translate": [50, 0, 0]},
    {"name": "painted two", "id": "7E0000F0-0000-4000-8000-000000000028", "type": "instance", "block": "Painted",
     "materialSource": "object", "material": "Paint", "translate": [55, 0, 0]}]
})";

class HandlerTest : public testing::Test {
 protected:
  void SetUp() override {
    nimbrecorder::reset();
    doc = rhinohost::openEmptyDocument();
  }
  void TearDown() override { rhinohost::closeDocument(doc); }

  void load(const json& document) {
    std::string error;
    ASSERT_TRUE(rhinodocfile::loadText(document.dump(), dir.path().string(), (dir / "doc.3dm").string(), *doc, error))
        << error;
    for (const json& o : document["objects"]) names[o["id"]] = o["name"];
  }
  const CRhinoObject& object(const std::string& name) const {
    for (const auto& [id, n] : names) {
      if (n == name) return *doc->LookupObject(ON_UuidFromString(id.c_str()));
    }
    throw std::runtime_error("no object " + name);
  }
  const CRhinoInstanceObject& reference(const std::string& name) const {
    return *CRhinoInstanceObject::Cast(&object(name));
  }
  std::string nameOf(const std::string& id) const { return names.count(id) != 0 ? names.at(id) : id; }

  // The nodes, duplicates and deletions made on a session, by the document's names.
  std::vector<std::string> operations(NimbSession session) const {
    std::vector<std::string> out;
    for (const auto& call : nimbrecorder::calls(session)) {
      if (call.name == "MaxBeginNode") out.push_back("node " + nameOf(call.texts.at(0)));
      if (call.name == "MaxDuplicateNode")
        out.push_back("duplicate " + nameOf(call.texts.at(1)) + " of " + nameOf(call.texts.at(0)));
      if (call.name == "MaxDeleteNode") out.push_back("delete " + nameOf(call.texts.at(0)));
    }
    return out;
  }

  nimbtest::TempDir dir;
  CRhinoDoc* doc = nullptr;
  TextureCopyFailures failures;
  std::map<std::string, std::string> names;  // object ids to names
};

void expectMatrix(const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what) {
  ASSERT_EQ(actual.size(), 16u) << what;
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-3) << what << " [" << i << "]";
}

// References written one after another into one merged session ("end" ends the session's pass and
// begins the next).
struct MergedCase {
  const char* name;
  std::vector<std::string> references;
  std::vector<std::string> operations;
};

void PrintTo(const MergedCase& c, std::ostream* out) { *out << c.name; }

const MergedCase kMergedCases[] = {
    {"RigidlyMovedTurnedAndScaledDuplicateTheFirst",
     {"moved", "turned", "grown"},
     {"node moved", "duplicate turned of moved", "duplicate grown of moved"}},
    {"ShearedIsWrittenWholeAndServesThoseRigidToIt",
     {"moved", "sheared", "sheared moved"},
     {"node moved", "node sheared", "duplicate sheared moved of sheared"}},
    {"AnotherBlockIsNoSource", {"moved", "barrel"}, {"node moved", "node barrel"}},
    {"MaterialFromTheReferenceIsNeverASource",
     {"painted one", "painted two"},
     {"node painted one", "node painted two"}},
    {"TheEndOfAPassForgetsTheSources", {"moved", "end", "turned"}, {"node moved", "node turned"}},
};

class MergedReferenceTest : public HandlerTest, public testing::WithParamInterface<MergedCase> {};

TEST_P(MergedReferenceTest, DuplicatesOnlyOfAnEarlierRigidlyRelatedReference) {
  load(json::parse(kBlocks));
  Merged exporter(doc, (dir / "unit").wstring(), failures);
  exporter.instanceHandler->beginExport();
  for (const std::string& name : GetParam().references) {
    if (name == "end") {
      exporter.instanceHandler->endExport();
      exporter.instanceHandler->beginExport();
      continue;
    }
    exporter.exportInstance(object(name));
  }
  exporter.instanceHandler->endExport();
  // Only prototype nodes of their own would be deleted at the end; references never are.
  EXPECT_EQ(operations(exporter.session), GetParam().operations);
  EXPECT_TRUE(nimbrecorder::faults().empty());
}

INSTANTIATE_TEST_SUITE_P(Sessions, MergedReferenceTest, testing::ValuesIn(kMergedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HandlerTest, ADuplicateCarriesItsTransformFromTheSourceInRendererAxesAndCentimetres) {
  load(json::parse(kBlocks));
  Merged exporter(doc, (dir / "unit").wstring(), failures);
  for (const char* name : {"moved", "turned", "grown"}) exporter.exportInstance(object(name));
  std::vector<std::vector<float>> matrices;
  for (const auto& call : nimbrecorder::calls(exporter.session)) {
    if (call.name == "MaxDuplicateNode") matrices.push_back(call.floats);
  }
  ASSERT_EQ(matrices.size(), 2u);
  // Turned: a quarter turn about the moved crate's origin, then 10 m along x and -10 m along y of
  // the model; the renderer turns the other way and trades x and y.
  expectMatrix(matrices[0], {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, -1000, 2000, 0, 1}, "turned");
  // Grown: twice the size, 10 m further along x.
  expectMatrix(matrices[1], {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 1000, 0, 1}, "grown");
}

// A reference as a unit of its own. A rigid one is written around the bottom centre (0.5, 1, 0) of
// its block's visible box, its node only moving it (the rest goes to the index through the
// reference's transform); one that is no longer rigid is written where it stands, its transform
// then the move to the bottom centre of its own box.
struct UnitCase {
  const char* name;
  bool rigid;
  double node[3];     // the node's translation, renderer axes, centimetres
  double linear[9];   // the reference's transform for the index: rows of its 3 x 3 part...
  double carried[3];  // ...and its translation, model axes and units (rigid ones)
};

void PrintTo(const UnitCase& c, std::ostream* out) { *out << c.name; }

const UnitCase kUnitCases[] = {
    {"moved", true, {100, 1050, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {10.5, 1, 0}},
    {"turned", true, {50, 1900, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 1}, {19, 0.5, 0}},
    {"grown", true, {200, 3100, 0}, {2, 0, 0, 0, 2, 0, 0, 0, 2}, {31, 2, 0}},
    {"sheared", false, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {}},
};

class UnitReferenceTest : public HandlerTest, public testing::WithParamInterface<UnitCase> {};

TEST_P(UnitReferenceTest, WrittenAroundItsPivotOrWhereItStands) {
  const UnitCase& c = GetParam();
  load(json::parse(kBlocks));
  const CRhinoInstanceObject& ref = reference(c.name);
  Sub exporter(doc, (dir / "unit").wstring(), failures);
  // A reference the handler has not written is reported with its own transform.
  const ON_Xform own = ref.InstanceXform();
  EXPECT_TRUE(exporter.instanceHandler->instanceTransform(ref) == own);
  exporter.exportInstance(ref);

  const auto nodes = nimbrecorder::nodes(exporter.session);
  ASSERT_EQ(nodes.size(), 1u);
  EXPECT_EQ(nameOf(nodes[0].name), c.name);
  expectMatrix(nodes[0].matrix,
               {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(c.node[0]), static_cast<float>(c.node[1]),
                static_cast<float>(c.node[2]), 1},
               c.name);
  ON_BoundingBox meshes;
  for (const auto& mesh : nodes[0].meshes) {
    for (std::size_t i = 0; i + 2 < mesh.positions.size(); i += 3) {
      meshes.Set(ON_3dPoint(mesh.positions[i], mesh.positions[i + 1], mesh.positions[i + 2]), meshes.IsValid());
    }
  }
  // The visible box only: the hidden tag is neither written nor part of the pivot.
  ON_BoundingBox expected(ON_3dPoint(-50, -100, 0), ON_3dPoint(50, 100, 100));
  ON_Xform carried = ON_Xform::TranslationTransformation(ON_3dVector(c.carried[0], c.carried[1], c.carried[2]));
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 3; ++col) carried.m_xform[row][col] = c.linear[3 * row + col];
  }
  if (!c.rigid) {
    // x + y / 2 + 40 over the box, in centimetres; carried to the bottom centre of the world box.
    expected = ON_BoundingBox(ON_3dPoint(4000, 0, 0), ON_3dPoint(4200, 200, 100));
    const ON_BoundingBox world = ref.BoundingBox();
    carried = ON_Xform::TranslationTransformation(ON_3dVector(world.Center().x, world.Center().y, world.Min().z));
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(meshes.Min()[i], expected.Min()[i], 1e-3) << c.name << " " << i;
    EXPECT_NEAR(meshes.Max()[i], expected.Max()[i], 1e-3) << c.name << " " << i;
  }
  const ON_Xform reported = exporter.instanceHandler->instanceTransform(ref);
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      EXPECT_NEAR(reported.m_xform[row][col], carried.m_xform[row][col], 1e-9) << c.name << " " << row << col;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(References, UnitReferenceTest, testing::ValuesIn(kUnitCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Boxes in a row; each material is named by the objects that use it. "Wood" has a picture.
json materialDocument(const fs::path& pictures, const std::vector<std::pair<std::string, std::string>>& boxes) {
  json document = {{"units", "meters"},
                   {"materials",
                    {{{"name", "Wood"},
                      {"id", "7E0000F0-0000-4000-8000-000000000031"},
                      {"textures", {{{"usage", "diffuse"}, {"file", (pictures / "a" / "wood.png").string()}}}}},
                     {{"name", "Oak"},
                      {"id", "7E0000F0-0000-4000-8000-000000000032"},
                      {"textures", {{{"usage", "diffuse"}, {"file", (pictures / "b" / "wood.png").string()}}}}},
                     {{"name", "Paint"}, {"id", "7E0000F0-0000-4000-8000-000000000033"}, {"diffuse", {200, 30, 30}}}}},
                   {"objects", json::array()}};
  int n = 0;
  for (const auto& [name, material] : boxes) {
    const double x = 2.0 * n;
    document["objects"].push_back({{"name", name},
                                   {"id", fmt::format("7E0000F0-0000-4000-8000-0000000001{:02X}", ++n)},
                                   {"materialSource", "object"},
                                   {"material", material},
                                   {"mesh", {{"box", {{"min", {x, 0, 0}}, {"max", {x + 1, 1, 1}}}}}}});
  }
  return document;
}

std::string pngFile(const std::string& payload) { return std::string("\x89PNG\r\n\x1a\n", 8) + payload; }

class MaterialHandlerTest : public HandlerTest {
 protected:
  void SetUp() override {
    HandlerTest::SetUp();
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    nimbtest::writeFile(dir / "a" / "wood.png", pngFile("the first wood"));
    nimbtest::writeFile(dir / "b" / "wood.png", pngFile("the second wood"));
  }
  // How often each material id was sent into the session.
  static std::map<std::string, int> sentMaterials(NimbSession session) {
    std::map<std::string, int> sent;
    for (const auto& call : nimbrecorder::calls(session)) {
      if (call.name == "NimbAddMaterial") ++sent[call.texts.at(0)];
    }
    return sent;
  }
  static std::map<std::string, std::string> files(const fs::path& folder) {
    std::map<std::string, std::string> out;
    if (!fs::exists(folder)) return out;
    for (const auto& e : fs::directory_iterator(folder)) out[e.path().filename().string()] = nimbtest::readFile(e.path());
    return out;
  }
  const CRhRdkMaterial* material(const char* id) const {
    return dynamic_cast<const CRhRdkMaterial*>(RhRdkFindContentInstance(doc, ON_UuidFromString(id)));
  }
};

TEST_F(MaterialHandlerTest, AMaterialIsConvertedAndItsPictureCopiedOncePerSession) {
  load(materialDocument(dir.path(), {{"one", "Wood"}, {"two", "Wood"}, {"three", "Paint"}, {"four", "Wood"}}));
  std::map<std::string, int> sent[2];
  for (int unit = 0; unit < 2; ++unit) {
    const fs::path folder = dir / ("unit" + std::to_string(unit));
    Sub exporter(doc, folder.wstring(), failures);
    for (const char* name : {"one", "two", "three", "four"}) exporter.exportObject(object(name));
    sent[unit] = sentMaterials(exporter.session);
    EXPECT_EQ(files(folder / "textures"), (std::map<std::string, std::string>{{"wood.png", pngFile("the first wood")}}));
    // Each mesh names its material by the id the session was given.
    std::set<std::string> named;
    for (const auto& node : nimbrecorder::nodes(exporter.session)) {
      for (const auto& mesh : node.meshes) named.insert(mesh.materialId);
    }
    std::set<std::string> ids;
    for (const auto& [id, count] : sent[unit]) ids.insert(id);
    EXPECT_EQ(named, ids);
  }
  EXPECT_EQ(sent[0].size(), 2u);
  for (const auto& [id, count] : sent[0]) EXPECT_EQ(count, 1) << id;
  // Every unit's session has its own copy of what it uses.
  EXPECT_EQ(sent[1], sent[0]);
  EXPECT_TRUE(failures.paths().empty());
}

TEST_F(MaterialHandlerTest, OfTwoPicturesOfOneNameTheFirstIsKept) {
  load(materialDocument(dir.path(), {{"one", "Wood"}, {"two", "Oak"}}));
  Sub exporter(doc, (dir / "unit").wstring(), failures);
  exporter.exportObject(object("one"));
  exporter.exportObject(object("two"));
  EXPECT_EQ(sentMaterials(exporter.session).size(), 2u);
  EXPECT_EQ(files(dir / "unit" / "textures"),
            (std::map<std::string, std::string>{{"wood.png", pngFile("the first wood")}}));
  // Both pictures are there; the second is not reported as left out.
  EXPECT_TRUE(failures.paths().empty());
}

TEST_F(MaterialHandlerTest, AMaterialNeverAddedIsNamedByTheFallbackWithAWarning) {
  load(materialDocument(dir.path(), {{"one", "Paint"}}));
  Sub exporter(doc, (dir / "unit").wstring(), failures);
  const CRhRdkMaterial* paint = material("7E0000F0-0000-4000-8000-000000000033");
  ASSERT_NE(paint, nullptr);
  {
    nimbtest::LogCapture log;
    EXPECT_EQ(exporter.getMaterialId(nullptr), L"_0000");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(exporter.getMaterialId(paint), L"_0000");
    EXPECT_TRUE(log.has("warning Missing Material: Paint")) << log.text();
  }
  exporter.addMaterial(*paint);
  const std::wstring id(exporter.getMaterialId(paint));
  EXPECT_NE(id, L"_0000");
  EXPECT_EQ(sentMaterials(exporter.session), (std::map<std::string, int>{{wideToUtf8(id), 1}}));
}

}  // namespace
