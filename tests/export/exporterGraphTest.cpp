// The exporter's task graph in process, at 1, 2 and 8 workers: units of one layer node written in
// parallel (each in its own session), merged nodes written by their chain, and every unit in the
// archive and the index. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "archiveCheck.h"
#include "blockExpansion.h"
#include "blockObjects.h"
#include "meshFileTriangles.h"
#include "nimbPluginRecorder.h"
#include "nimbRhinoExporterTf.h"
#include "plugInFolder.h"
#include "rhinoHost.h"
#include "testSupport.h"
#include "win32Host.h"

namespace fs = std::filesystem;

namespace {

std::shared_ptr<const ON_Mesh> quad(double x) {
  auto mesh = std::make_shared<ON_Mesh>();
  mesh->SetVertex(0, ON_3dPoint(x, 0, 0));
  mesh->SetVertex(1, ON_3dPoint(x + 1, 0, 0));
  mesh->SetVertex(2, ON_3dPoint(x + 1, 1, 0));
  mesh->SetVertex(3, ON_3dPoint(x, 1, 0));
  for (int i = 0; i < 4; ++i) mesh->m_N.Append(ON_3fVector(0, 0, 1));
  mesh->SetQuad(0, 0, 1, 2, 3);
  return mesh;
}

class ExporterGraphTest : public testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    nimbtest::useProgramFolderAsPlugInFolder();
    nimbrecorder::reset();
    doc = rhinohost::openEmptyDocument();
    for (int l = 0; l < 4; ++l) {
      CRhinoLayer layer;
      layer.SetName((L"L" + std::to_wstring(l)).c_str());
      layers.push_back(doc->LayerTable().AddLayer(layer));
    }
    for (int i = 0; i < 40; ++i) {
      auto object = std::make_unique<CRhinoMeshObject>();
      object->AttributesForEditing().m_layer_index = layers[i % 4];
      object->SetCachedMeshes(ON::mesh_type::render_mesh, {quad(2.0 * i)});
      options.objects.insert(doc->AddObject(std::move(object)));
    }
  }
  void TearDown() override {
    win32host::setTotalPhysicalMemory(0);
    rhinohost::closeDocument(doc);
    nimbtest::clearPlugInFolder();
  }

  // An export with the current options into "out.ruzev", which it replaces.
  ExportOutcome runExport() {
    options.filePath = (dir / "out.ruzev").wstring();
    NimbRhinoExporterTf exporter(doc);
    exporter.workers = static_cast<std::size_t>(GetParam());
    return exporter.exportToRuzev(options);
  }

  // The archive's top-level folders and the index, after an export with the current options.
  std::pair<std::set<std::string>, nlohmann::json> exportNow() {
    {
      const ExportOutcome outcome = runExport();
      EXPECT_TRUE(outcome.succeeded()) << outcome.cause;
    }
    // Every unit's session ended with its task, every merged node's with the exporter.
    EXPECT_EQ(nimbrecorder::liveSessions(), 0);
    EXPECT_TRUE(nimbrecorder::faults().empty());
    const fs::path x = dir / "x";
    fs::remove_all(x);
    EXPECT_EQ(nimbtest::unzipExtract(dir / "out.ruzev", x), 0);
    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(x)) {
      if (e.is_directory()) folders.insert(e.path().filename().string());
    }
    return {folders, nlohmann::json::parse(nimbtest::readFile(x / "groupInfo.json"))};
  }

  // "Rack" places "Shelf" three times; Shelf is one surface of two quads, made on demand. Five Racks
  // are placed on the first layer, in the group of that index unless it is -1.
  struct Racks {
    const CRhinoObject* shelf = nullptr;
    std::vector<const CRhinoObject*> placed;
  };
  Racks addRacks(int groupIndex) {
    auto reference = [&](const CRhinoInstanceDefinition* block, double x, bool inDefinition) {
      return nimbtest::addBlockReference(*doc, *block, ON_Xform::TranslationTransformation(x, 0, 0), inDefinition,
                                         layers[0], inDefinition ? -1 : groupIndex);
    };
    auto surface = std::make_unique<CRhinoBrepObject>();
    surface->AttributesForEditing().m_layer_index = layers[0];
    surface->SetCreatableMeshes(ON::mesh_type::render_mesh, {quad(0), quad(2)});
    surface->SetInstanceDefinitionGeometry(true);
    Racks racks;
    racks.shelf = doc->AddObject(std::move(surface));
    const CRhinoInstanceDefinition* shelves = nimbtest::addBlockDefinition(*doc, {racks.shelf}, L"Shelf");
    const CRhinoInstanceDefinition* rack = nimbtest::addBlockDefinition(
        *doc, {reference(shelves, 0, true), reference(shelves, 5, true), reference(shelves, 10, true)}, L"Rack");
    for (int i = 0; i < 5; ++i) racks.placed.push_back(reference(rack, 20.0 * i, false));
    return racks;
  }
  int addGroup() {
    CRhinoGroup group;
    group.SetId(ON_CreateId());
    return doc->GroupTable().AddGroup(group);
  }
  // Takes the Racks of an earlier round out of the document: meshed by now, they would be sized on
  // the user-interface thread.
  void removeRacks(const Racks& racks) {
    for (const CRhinoObject* placed : racks.placed) ASSERT_TRUE(doc->DeleteObject(const_cast<CRhinoObject*>(placed)));
  }
  // The bytes of a placed-out Rack in the export: six quads.
  static constexpr std::uint64_t kRackBytes =
      6 * kExportMemoryCost.perMesh + 24 * kExportMemoryCost.perVertex + 12 * kExportMemoryCost.perTriangle;
  static constexpr const char* kRackRefused =
      "The block \"Rack\" cannot be exported: with the blocks nested in it placed out, its meshes would need more "
      "than the ";

  nimbtest::TempDir dir;
  CRhinoDoc* doc = nullptr;
  std::vector<int> layers;
  ExportOptions options;
};

TEST_P(ExporterGraphTest, EveryUnitOfEveryNodeReachesTheArchiveAndTheIndex) {
  options.merged = false;
  options.depth = 2;
  auto [folders, index] = exportNow();
  EXPECT_EQ(folders.size(), 40u);
  EXPECT_EQ(index["groups"].size(), 5u);  // the root and four layers
  ASSERT_EQ(index["models"].size(), 40u);
  // Listed in the order the units were added, whichever finished first.
  std::vector<std::string> ids;
  for (const auto& m : index["models"]) ids.push_back(m["id"]);
  std::vector<std::string> expected;
  for (int layer = 0; layer < 4; ++layer) {
    for (CRhinoObject* o : options.objects) {
      if (o->Attributes().m_layer_index == layers[layer]) expected.push_back(uuidToUtf8(o->Id()));
    }
  }
  EXPECT_EQ(ids, expected);
}

TEST_P(ExporterGraphTest, MergedNodesWriteOneSessionEach) {
  options.merged = true;
  options.depth = 1;
  auto [folders, index] = exportNow();
  EXPECT_EQ(folders.size(), 4u);
  EXPECT_EQ(index["models"].size(), 4u);
}

// A nested block whose members have no meshes yet is sized by the units that write it, on their
// workers, which make the meshes as the walk does: the user-interface thread makes none. Past the
// memory bound the export fails naming the block; within it every copy is written, whether the
// references are units of their own, steps of a merged node, or members of a group's unit.
TEST_P(ExporterGraphTest, UnmeshedBlocksAreMeshedAndSizedByTheirUnits) {
  const int onUiThread = rhinohost::meshCreationsOnUiThread();
  Racks earlier;
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "the racks in a group" : "the racks on their own");
    removeRacks(earlier);
    const Racks racks = addRacks(grouped ? addGroup() : -1);
    earlier = racks;
    options.merged = false;
    options.depth = 2;
    fs::remove(dir / "out.ruzev");

    // One byte short of a placed-out Rack.
    win32host::setTotalPhysicalMemory(2 * (kRackBytes - 1));
    {
      const ExportOutcome outcome = runExport();
      EXPECT_FALSE(outcome.succeeded());
      EXPECT_EQ(outcome.cause.rfind(kRackRefused, 0), 0u) << outcome.cause;
    }
    EXPECT_FALSE(fs::exists(dir / "out.ruzev"));
    EXPECT_EQ(racks.shelf->MeshCreationCount(), 1) << "made by the unit that sized the block";
    EXPECT_EQ(rhinohost::meshCreationsOnUiThread(), onUiThread);

    win32host::setTotalPhysicalMemory(2 * kRackBytes);
    for (const bool merged : {false, true}) {
      SCOPED_TRACE(merged ? "merged" : "a unit each");
      options.merged = merged;
      options.depth = merged ? 1 : 2;
      exportNow();
      std::uint64_t quads = 0;
      for (const auto& entry : fs::recursive_directory_iterator(dir / "x")) {
        if (entry.path().filename() == "1.nimbMesh") quads += nimbtest::meshFileTriangles(entry.path());
      }
      EXPECT_EQ(quads, 40u * 2 + 5u * 3 * 2 * 2) << "the 40 quads and every shelf of every rack, in triangles";
    }
  }
  EXPECT_EQ(rhinohost::meshCreationsOnUiThread(), onUiThread);
}

// A merged layer node writes its references and its groups in the steps of its chain, on a worker:
// there too a nested block whose members have no meshes yet is sized by its meshes before it is
// written, and past the memory bound the export fails naming it.
TEST_P(ExporterGraphTest, MergedStepsRefuseAnUnmeshedBlockPastMemory) {
  const int onUiThread = rhinohost::meshCreationsOnUiThread();
  options.merged = true;
  options.depth = 1;
  win32host::setTotalPhysicalMemory(2 * (kRackBytes - 1));
  Racks earlier;
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "a group's step" : "a reference's step");
    removeRacks(earlier);
    const Racks racks = addRacks(grouped ? addGroup() : -1);
    earlier = racks;
    const ExportOutcome outcome = runExport();
    EXPECT_FALSE(outcome.succeeded());
    EXPECT_EQ(outcome.cause.rfind(kRackRefused, 0), 0u) << outcome.cause;
    EXPECT_FALSE(fs::exists(dir / "out.ruzev"));
    EXPECT_EQ(racks.shelf->MeshCreationCount(), 1) << "made by the step that sized the block";
    EXPECT_EQ(rhinohost::meshCreationsOnUiThread(), onUiThread);
  }
}

INSTANTIATE_TEST_SUITE_P(Workers, ExporterGraphTest, testing::Values(1, 2, 8));

}  // namespace
