// The mesh and material files the library writes for an export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "NimbPlugin.h"
#include "nimbPluginRecorder.h"
#include "testSupport.h"

namespace {

namespace fs = std::filesystem;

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
  const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1};
  const float pos[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  const float nrm[12] = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
  const int idx[6] = {0, 1, 2, 0, 2, 3};
  MaxBeginNode(s_, L"Ünit ☃", m, false);
  MaxAddIndexTriangles(s_, L"Glass_00FF", 4, pos, nrm, uv, 6, idx, 0);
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
  EXPECT_FALSE(fs::exists(dir_ / "1.nimbMesh.part"));

  // A file cut short is refused, not read past its end.
  std::string bytes = nimbtest::readFile(file);
  for (std::size_t cut : {bytes.size() - 1, bytes.size() / 2, std::size_t{10}}) {
    std::ofstream(dir_ / "cut.nimbMesh", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(cut));
    EXPECT_FALSE(nimbrecorder::readMeshFile((dir_ / "cut.nimbMesh").string()).has_value()) << cut;
  }
}

TEST_F(ExportFiles, MaterialFileIsEscapedXmlInCallOrder) {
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
  SaveToFile(s_, (dir_ / "missing" / "1.nimbMesh").wstring().c_str());
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_EQ(nimbrecorder::callNames(s_).back(), "SaveToFile");
}

}  // namespace
