// The mesh and material files the library writes for an export.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"
#include "testSupport.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh recorder, a temporary folder and a session created after the sync mode is
// set; the session is destroyed before the recorder is reset.
class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    nimbrecorder::reset();
    int exportMode = 0;
    SetSyncMode(&exportMode);
    s_ = CreateSession();
  }
  void TearDown() override {
    DestroySession(s_);
    nimbrecorder::reset();
  }
  nimbtest::TempDir dir_;
  NimbSession s_ = nullptr;
};

TEST_F(ExportFiles, MeshFileReadsBackEveryNode) {
  // The translation 10, 20, 30 sits in elements 12 to 14; the read-back checks element 12.
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  const float pos[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const float nrm[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  // Two triangles that share vertices 0 and 2 form a quad over the four positions.
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  // The non-ASCII node name must come back unchanged as UTF-8.
  MaxBeginNode(s_, L"Ünit ☃", m, false);
  MaxAddIndexTriangles(s_, L"Glass_00FF", 4, pos, nrm, uv, 6, idx, 0);
  // The unindexed triangle reads back with a vertex count of 3 and indices 0, 1, 2.
  MaxAddTriangles(s_, L"_0000", 1, pos, nrm, uv, 0);
  MaxEndNode(s_);
  const auto file = dir_ / "1.nimbMesh";
  SaveToFile(s_, file.wstring().c_str());

  auto nodes = nimbrecorder::readMeshFile(file.string());
  ASSERT_TRUE(nodes.has_value());
  ASSERT_EQ(nodes->size(), 1u);
  const auto& n = (*nodes)[0];
  EXPECT_EQ(n.name, "Ünit ☃");
  EXPECT_EQ(n.matrix[12], 10.0f);
  EXPECT_FALSE(n.flag);
  ASSERT_EQ(n.meshes.size(), 2u);
  EXPECT_EQ(n.meshes[0].materialId, "Glass_00FF");
  EXPECT_EQ(n.meshes[0].indices, (std::vector<int>{0, 1, 2, 0, 2, 3}));
  EXPECT_EQ(n.meshes[0].uvs.size(), 8u);
  EXPECT_EQ(n.meshes[1].vertexCount, 3);
  EXPECT_EQ(n.meshes[1].indices, (std::vector<int>{0, 1, 2}));
  // Saving leaves no ".part" file beside the mesh file.
  EXPECT_FALSE(fs::exists(dir_ / "1.nimbMesh.part"));

  // A file cut short is refused, not read past its end.
  std::string bytes = nimbtest::readFile(file);
  // The cuts are one byte short, half the file, and 10 bytes, which is inside the 16 bytes of
  // magic and two words that the hand-built files below start with.
  for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{10}}) {
    std::ofstream(dir_ / "cut.nimbMesh", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));
    EXPECT_FALSE(nimbrecorder::readMeshFile((dir_ / "cut.nimbMesh").string()).has_value()) << cut;
  }
}

// What a session is given, step by step: a node of one triangle whose first x is `mark`, a
// duplicate, a deletion, or a duplicate asked of a node the session does not hold.
struct Step {
  enum Kind { node, duplicate, remove, foreign, open } kind;
  const wchar_t* name;
  const wchar_t* source = nullptr;
  float mark = 0;  // node: the triangle's first x; duplicate: the x of its matrix's translation
};

// One record of the file as read back: its source (empty for a node), the mark of the triangle
// it shows and the x its matrix moves it by.
struct Shown {
  // name and source come from the record; mark is the triangle's first x, and moved is the x
  // offset that placing the record adds.
  std::string name;
  std::string source;
  float mark;
  float moved;
  // The defaulted comparison lets EXPECT_EQ compare whole vectors of records, and PrintTo below
  // prints them when they differ.
  bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& r, std::ostream* out) {
  *out << r.name << "<-'" << r.source << "' " << r.mark << " moved " << r.moved;
}

// One parameterised case: its steps, the records the saved file should hold in order, and the
// number of faults expected.
struct DuplicateCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Shown> file;
  std::size_t faults;
};
void PrintTo(const DuplicateCase& c, std::ostream* out) { *out << c.name; }

// A duplicate of a duplicate names the original node as its source; deleting a source turns its
// first duplicate into a node that keeps the meshes and repoints the others to it; remaking a name
// detaches the old duplicates; a missing, foreign, still-open or self source gives one fault each
// (4).
const DuplicateCase kDuplicateCases[] = {
    {"DuplicatesOfANodeAndOfADuplicate",
     {{Step::node, L"A", nullptr, 1}, {Step::duplicate, L"B", L"A", 10}, {Step::duplicate, L"C", L"B", 20}},
     {{"A", "", 1, 0}, {"B", "A", 1, 10}, {"C", "A", 1, 20}},
     0},
    {"ADeletedSourceLeavesItsMeshesToItsDuplicates",
     {{Step::node, L"A", nullptr, 1},
      {Step::duplicate, L"B", L"A", 10},
      {Step::duplicate, L"C", L"A", 20},
      {Step::remove, L"A"}},
     {{"B", "", 1, 10}, {"C", "B", 1, 20}},
     0},
    {"DeletedNodesAndDuplicatesAreGone",
     {{Step::node, L"A", nullptr, 1},
      {Step::node, L"Z", nullptr, 2},
      {Step::duplicate, L"B", L"A", 10},
      {Step::remove, L"B"},
      {Step::remove, L"Z"},
      {Step::remove, L"never made"}},
     {{"A", "", 1, 0}},
     0},
    {"ANameMadeAgainReplacesTheOldRecord",
     {{Step::node, L"A", nullptr, 1},
      {Step::duplicate, L"B", L"A", 10},
      {Step::node, L"A", nullptr, 3},
      {Step::duplicate, L"C", L"A", 20}},
     {{"B", "", 1, 10}, {"A", "", 3, 0}, {"C", "A", 3, 20}},
     0},
    {"SourcesTheSessionDoesNotHoldAreLeftOut",
     {{Step::node, L"A", nullptr, 1},
      {Step::duplicate, L"B", L"nowhere", 10},
      {Step::foreign, L"C", L"elsewhere", 20},
      {Step::open, L"D", L"still open", 30},
      {Step::duplicate, L"A", L"A", 40}},
     {{"A", "", 1, 0}},
     4},
};

// Each case gets the fixture's fresh session and folder.
class SessionFileDuplicates : public ExportFiles, public testing::WithParamInterface<DuplicateCase> {};

TEST_P(SessionFileDuplicates, TheFileHoldsWhatTheSessionWasGiven) {
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // Each node is one triangle whose first x is mark, with an identity matrix and the flag set.
  auto addNode = [](NimbSession s, const wchar_t* name, float mark) {
    const float positions[9] = {mark, 0, 0, mark + 1, 0, 0, mark, 1, 0};
    const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const float uvs[6] = {};
    MaxBeginNode(s, name, identity, true);
    MaxAddTriangles(s, L"M_1", 1, positions, normals, uvs, 2);
    MaxEndNode(s);
  };
  // A second session holds the foreign sources; it is destroyed before the save.
  NimbSession other = CreateSession();
  for (const Step& step : GetParam().steps) {
    float moved[16];
    std::copy(identity, identity + 16, moved);
    // Element 12 is the translation's x, so a duplicate made with this matrix is moved by mark.
    moved[12] = step.mark;
    switch (step.kind) {
      case Step::node:
        addNode(s_, step.name, step.mark);
        break;
      case Step::duplicate:
        MaxDuplicateNode(s_, step.source, step.name, moved, true);
        break;
      case Step::remove:
        MaxDeleteNode(s_, step.name);
        break;
      case Step::foreign:  // the source lives in another export session
        addNode(other, step.source, step.mark);
        MaxDuplicateNode(s_, step.source, step.name, moved, true);
        break;
      // The duplicate is asked for while its source is still open; the source is then closed and
      // deleted so that it does not reach the file.
      case Step::open:  // the source is begun but not closed
        MaxBeginNode(s_, step.source, identity, true);
        MaxDuplicateNode(s_, step.source, step.name, moved, true);
        MaxEndNode(s_);
        MaxDeleteNode(s_, step.source);
        break;
    }
  }
  DestroySession(other);
  // Faults are checked before saving, so they count only the steps.
  EXPECT_EQ(nimbrecorder::faults().size(), GetParam().faults);

  const auto file = dir_ / "1.nimbMesh";
  SaveToFile(s_, file.wstring().c_str());
  const auto records = nimbrecorder::readMeshFile(file.string());
  ASSERT_TRUE(records.has_value());
  std::vector<Shown> shown;
  for (const auto& r : *records) {
    ASSERT_EQ(r.meshes.size(), 1u) << r.name;
    ASSERT_EQ(r.meshes[0].positions.size(), 9u) << r.name;
    const std::vector<float> placed = nimbrecorder::placedPositions(r, r.meshes[0]);
    // Subtracting the stored x from the placed x leaves only the record's translation, which is 0
    // for a node with an identity matrix.
    shown.push_back({r.name, r.source, r.meshes[0].positions[0], placed[0] - r.meshes[0].positions[0]});
  }
  EXPECT_EQ(shown, GetParam().file);
}

// Each instantiation is named after its case.
INSTANTIATE_TEST_SUITE_P(Steps, SessionFileDuplicates, testing::ValuesIn(kDuplicateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader refuses a file whose duplicates name no node of the file, or that names a record
// twice: each byte string below is a well-formed file but for that.
TEST_F(ExportFiles, TheReaderRefusesDuplicatesWithoutASource) {
  // Words are written in host byte order, and text is a u32 length followed by the bytes.
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto text = [&](const std::string& t) { return u32(static_cast<std::uint32_t>(t.size())) + t; };
  const std::string matrix(64, '\0');
  // A node record is kind byte 0, the name, a 64-byte zero matrix, a flag byte and a zero u32; a
  // duplicate has kind 1 and ends with its source's text instead.
  auto node = [&](const std::string& name) { return std::string(1, '\0') + text(name) + matrix + '\1' + u32(0); };
  auto duplicate = [&](const std::string& name, const std::string& source) {
    return std::string(1, '\1') + text(name) + matrix + '\1' + text(source);
  };
  auto file = [&](std::uint32_t count, const std::string& records) {
    return std::string("NIMBMESH") + u32(2) + u32(count) + records;
  };
  struct Case {
    const char* name;
    std::string bytes;
    bool readable;
  };
  // A source listed after its duplicate is accepted, so order does not matter; a missing source, a
  // duplicate used as a source, a repeated name and kind byte 2 are all refused.
  const Case cases[] = {
      {"source after its duplicate", file(2, duplicate("B", "A") + node("A")), true},
      {"no such source", file(2, node("A") + duplicate("B", "Z")), false},
      {"a duplicate as source", file(3, node("A") + duplicate("B", "A") + duplicate("C", "B")), false},
      {"a name twice", file(2, node("A") + node("A")), false},
      {"an unknown kind", file(1, std::string(1, '\2') + text("A") + matrix + '\1' + u32(0)), false},
  };
  for (const Case& c : cases) {
    nimbtest::writeFile(dir_ / "case.nimbMesh", c.bytes);
    EXPECT_EQ(nimbrecorder::readMeshFile((dir_ / "case.nimbMesh").string()).has_value(), c.readable) << c.name;
  }
}

// A destroyed session takes its meshes with it: a process that exports again and again does not
// keep every unit it ever wrote.
TEST_F(ExportFiles, DestroyingASessionFreesItsNodes) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  NimbSession unit = CreateSession();
  MaxBeginNode(unit, L"unit", identity, true);
  MaxAddTriangles(unit, L"M_1", 1, positions, positions, nullptr, 2);
  MaxEndNode(unit);
  MaxDuplicateNode(unit, L"unit", L"copy", identity, true);
  MaxBeginNode(unit, L"left open", identity, true);
  // Leaving a node open shows that destruction frees unfinished nodes as well.
  ASSERT_EQ(nimbrecorder::heldNodes(), 4u) << "the node, its copy for the record, the duplicate, the open one";
  DestroySession(unit);
  // The count drops to zero, so nothing outlives the session, including the open node.
  EXPECT_EQ(nimbrecorder::heldNodes(), 0u);
  EXPECT_TRUE(nimbrecorder::nodes(unit).empty());
  EXPECT_TRUE(nimbrecorder::faults().empty());
}

TEST_F(ExportFiles, MaterialFileIsEscapedXmlInCallOrder) {
  // Materials appear in the order they were added and properties in call order; in the id and
  // values, & " < > are escaped while backslashes are not, 0.1f is written as "0.1", and a
  // material whose type was never set is written with type 0.
  NimbAddMaterial(s_, L"A&B_1234");
  NimbSetMaterialType(s_, L"A&B_1234", 1);
  NimbSetMaterialStringProperty(s_, L"A&B_1234", L"base_color", L"#FF00AA");
  NimbSetMaterialFloatProperty(s_, L"A&B_1234", L"roughness", 0.1f);
  NimbSetMaterialIntProperty(s_, L"A&B_1234", L"two_sided", 1);
  NimbSetMaterialStringProperty(s_, L"A&B_1234", L"diffuse_map", L"C:\\tex\\\"wood\"<1>.png");
  NimbAddMaterial(s_, L"DefaultMaterial");
  const auto file = dir_ / "nimbmaterial.xml";
  NimbSaveMaterialToFile(s_, file.wstring().c_str());
  EXPECT_EQ(nimbtest::readFile(file),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<NimbMaterials version=\"1\">\n"
            "  <Material id=\"A&amp;B_1234\" type=\"1\">\n"
            "    <Property name=\"base_color\" kind=\"string\" value=\"#FF00AA\"/>\n"
            "    <Property name=\"roughness\" kind=\"float\" value=\"0.1\"/>\n"
            "    <Property name=\"two_sided\" kind=\"int\" value=\"1\"/>\n"
            "    <Property name=\"diffuse_map\" kind=\"string\" value=\"C:\\tex\\&quot;wood&quot;&lt;1&gt;.png\"/>\n"
            "  </Material>\n"
            "  <Material id=\"DefaultMaterial\" type=\"0\">\n"
            "  </Material>\n"
            "</NimbMaterials>\n");
}

TEST_F(ExportFiles, AnUnwritableTargetLeavesNothingBehind) {
  // The parent folder does not exist, and the save does not create it.
  SaveToFile(s_, (dir_ / "missing" / "1.nimbMesh").wstring().c_str());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  // The failed save is still recorded as the session's last call.
  EXPECT_EQ(nimbrecorder::callNames(s_).back(), "SaveToFile");
}

}  // namespace
