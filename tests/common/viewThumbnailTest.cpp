// The view thumbnail of a small document: a cube seen by the active view.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "pngImage.h"
#include "rhinoHost.h"
#include "testSupport.h"
#include "textConvert.h"
#include "viewThumbnail.h"

namespace {

using nimbtest::kRhino7;

rhinohost::DisplayMesh cube(double size) {
  rhinohost::DisplayMesh m;
  for (int i = 0; i < 8; ++i) m.vertices.emplace_back((i & 1) * size, ((i >> 1) & 1) * size, ((i >> 2) & 1) * size);
  const int quads[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    m.triangles.push_back({q[0], q[1], q[2]});
    m.triangles.push_back({q[0], q[2], q[3]});
  }
  m.color = {180, 90, 40};
  return m;
}

class ViewThumbnail : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = rhinohost::openEmptyDocument();
    ON_Viewport camera;
    camera.SetProjection(ON::perspective_view);
    camera.SetCameraLocation({30, -40, 25});
    camera.SetCameraDirection(ON_3dPoint(5, 5, 5) - ON_3dPoint(30, -40, 25));
    camera.SetCameraUp({0, 0, 1});
    camera.SetFrustum(-0.4, 0.4, -0.25, 0.25, 1, 1000);  // a wide view: the thumbnail is square anyway
    view = rhinohost::createView(doc, camera, 640, 400);
    rhinohost::setDisplayMeshSource([this](const CRhinoDoc& d, const rhinohost::DisplayMeshSink& sink) {
      if (&d == doc) sink(cube(10));
    });
  }
  void TearDown() override {
    rhinohost::setDisplayMeshSource({});
    rhinohost::setDisplayModeInstalled(ON_StandardDisplayModeId::Rendered, true);
    rhinohost::closeDocument(doc);
  }

  nimbtest::TempDir folder;
  CRhinoDoc* doc = nullptr;
  CRhinoView* view = nullptr;
};

TEST_F(ViewThumbnail, ActiveViewGivesA256By256PictureOfTheModel) {
  ASSERT_EQ(rhinohost::activeView(doc), view);
  auto path = folder / "icon.png";
  ASSERT_TRUE(saveViewThumbnail(*rhinohost::activeView(doc), utf8ToWide(path.string()).c_str()));
  // NIMB_KEEP_THUMBNAIL=<file> keeps a copy to look at.
  if (const char* keep = std::getenv("NIMB_KEEP_THUMBNAIL")) {
    std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
  }
  nimbtest::RgbImage png;
  ASSERT_TRUE(nimbtest::readPng(path, png));
  EXPECT_EQ(png.width, 256);
  EXPECT_EQ(png.height, 256);
  // Not blank: the background and several shades of the cube's faces.
  std::set<unsigned> colours;
  std::size_t modelPixels = 0;
  for (std::size_t i = 0; i + 2 < png.rgb.size(); i += 3) {
    unsigned c = png.rgb[i] << 16 | png.rgb[i + 1] << 8 | png.rgb[i + 2];
    colours.insert(c);
    if (png.rgb[i] != png.rgb[i + 1]) ++modelPixels;  // the background is grey
  }
  EXPECT_GE(colours.size(), 3u);
  EXPECT_GT(modelPixels, 256u * 256u / 50);
}

// Without a mesh source of the host, the capture draws the document's own objects; hidden ones
// stay out of the picture.
TEST_F(ViewThumbnail, DrawsTheDocumentsVisibleObjects) {
  rhinohost::setDisplayMeshSource({});
  auto countModelPixels = [this] {
    CRhinoDib dib;
    EXPECT_TRUE(renderViewToDib(*view, ON_4iRect(0, 0, 160, 100), dib));
    int pixels = 0;
    for (int y = 0; y < dib.Height(); ++y) {
      for (int x = 0; x < dib.Width(); ++x) {
        std::uint8_t r, g, b;
        dib.GetPixel(x, y, &r, &g, &b);
        if (r != 190 || g != 190 || b != 190) ++pixels;
      }
    }
    return pixels;
  };
  EXPECT_EQ(countModelPixels(), 0);

  auto mesh = std::make_shared<ON_Mesh>();
  const auto box = cube(10);
  for (std::size_t i = 0; i < box.vertices.size(); ++i) mesh->SetVertex(static_cast<int>(i), box.vertices[i]);
  for (std::size_t f = 0; f < box.triangles.size(); ++f) {
    mesh->SetTriangle(static_cast<int>(f), box.triangles[f][0], box.triangles[f][1], box.triangles[f][2]);
  }
  auto object = std::make_unique<CRhinoMeshObject>();
  object->SetCachedMeshes(ON::mesh_type::render_mesh, {mesh});
  CRhinoObject* added = doc->AddObject(std::move(object));
  EXPECT_GT(countModelPixels(), 160 * 100 / 50);

  added->AttributesForEditing().SetMode(ON::object_mode::hidden_object);
  EXPECT_EQ(countModelPixels(), 0);
}

// A block that multiplies past any machine (10 levels of ten references: 10^10 copies of its box)
// is drawn as far as a drawing goes and the capture ends: the cube in front is in the picture.
// The wait only guards against a hang.
TEST_F(ViewThumbnail, ABlockThatMultipliesStillEndsTheDrawing) {
  rhinohost::setDisplayMeshSource({});
  auto mesh = std::make_shared<ON_Mesh>();
  const auto box = cube(10);
  for (std::size_t i = 0; i < box.vertices.size(); ++i) mesh->SetVertex(static_cast<int>(i), box.vertices[i]);
  for (std::size_t f = 0; f < box.triangles.size(); ++f) {
    mesh->SetTriangle(static_cast<int>(f), box.triangles[f][0], box.triangles[f][1], box.triangles[f][2]);
  }
  auto cubeObject = std::make_unique<CRhinoMeshObject>();
  cubeObject->SetCachedMeshes(ON::mesh_type::render_mesh, {mesh});
  doc->AddObject(std::move(cubeObject));
  auto leaf = std::make_unique<CRhinoMeshObject>();
  leaf->SetCachedMeshes(ON::mesh_type::render_mesh, {mesh});
  leaf->SetInstanceDefinitionGeometry(true);
  std::vector<ON_UUID> members{doc->AddObject(std::move(leaf))->Id()};
  const CRhinoInstanceDefinition* below = nullptr;
  for (int level = 0; level <= 10; ++level) {
    auto definition = std::make_unique<CRhinoInstanceDefinition>(doc);
    definition->SetId(ON_CreateId());
    for (const ON_UUID& id : members) definition->AddObjectId(id);
    below = doc->InstanceDefinitionTable()[doc->InstanceDefinitionTable().AddInstanceDefinition(std::move(definition))];
    members.clear();
    for (int j = 0; j < 10; ++j) {
      auto reference = std::make_unique<CRhinoInstanceObject>();
      reference->SetInstanceDefinitionId(below->Id());
      reference->SetInstanceXform(ON_Xform::TranslationTransformation(-1000.0 * (j + 1), 0, 0));
      reference->SetInstanceDefinitionGeometry(true);
      members.push_back(doc->AddObject(std::move(reference))->Id());
    }
  }
  auto tower = std::make_unique<CRhinoInstanceObject>();
  tower->SetInstanceDefinitionId(below->Id());
  doc->AddObject(std::move(tower));

  // The drawing is the user-interface thread's; a watchdog ends the program if it never ends.
  std::atomic<bool> finished{false};
  std::thread watchdog([&finished] {
    for (int i = 0; i < 1200 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (finished) return;
    std::fprintf(stderr, "the drawing never ends\n");
    std::_Exit(1);
  });
  CRhinoDib dib;
  const bool drawn = renderViewToDib(*view, ON_4iRect(0, 0, 160, 100), dib);
  finished = true;
  watchdog.join();
  EXPECT_TRUE(drawn);
}

// A square seen head-on by a view twice as wide as high. Rhino 8 draws at the view's size and
// squeezes that picture into 256 by 256: the square comes out half as wide as high. Rhino 7 draws
// straight at 256 by 256, showing more above and below: the square stays square.
TEST_F(ViewThumbnail, EachDeliverableDrawsItsOwnForm) {
  ON_Viewport camera;
  camera.SetProjection(ON::perspective_view);
  camera.SetCameraLocation({0, 0, 0});
  camera.SetCameraDirection({0, 1, 0});
  camera.SetCameraUp({0, 0, 1});
  camera.SetFrustum(-0.4, 0.4, -0.2, 0.2, 1, 1000);
  CRhinoView* wide = rhinohost::createView(doc, camera, 800, 400);
  rhinohost::setDisplayMeshSource([this](const CRhinoDoc& d, const rhinohost::DisplayMeshSink& sink) {
    if (&d != doc) return;
    rhinohost::DisplayMesh square;
    square.vertices = {{-1, 10, -1}, {1, 10, -1}, {1, 10, 1}, {-1, 10, 1}};
    square.triangles = {{0, 1, 2}, {0, 2, 3}};
    square.color = {200, 40, 40};
    sink(square);
  });
  auto path = folder / "icon.png";
  ASSERT_TRUE(saveViewThumbnail(*wide, utf8ToWide(path.string()).c_str()));
  nimbtest::RgbImage png;
  ASSERT_TRUE(nimbtest::readPng(path, png));
  ASSERT_EQ(png.width, 256);
  ASSERT_EQ(png.height, 256);
  int left = png.width, right = -1, top = png.height, bottom = -1;
  for (int y = 0; y < png.height; ++y) {
    for (int x = 0; x < png.width; ++x) {
      const auto [r, g, b] = png.at(x, y);
      if (r <= g + 20) continue;  // grey background or a blend into it
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  ASSERT_GE(right, left);
  const double width = right - left + 1, height = bottom - top + 1;
  EXPECT_NEAR(width / height, kRhino7 ? 1.0 : 0.5, 0.05) << width << " by " << height;
  EXPECT_NEAR(height, kRhino7 ? 64 : 128, 3);
}

TEST_F(ViewThumbnail, NothingIsWrittenWithoutTheRenderedMode) {
  rhinohost::setDisplayModeInstalled(ON_StandardDisplayModeId::Rendered, false);
  auto path = folder / "icon.png";
  EXPECT_FALSE(saveViewThumbnail(*view, utf8ToWide(path.string()).c_str()));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ViewThumbnail, AFailedWriteIsReported) {
  auto path = folder / "missing-folder" / "icon.png";
  EXPECT_FALSE(saveViewThumbnail(*view, utf8ToWide(path.string()).c_str()));
}

TEST_F(ViewThumbnail, RenderedDrawingHasTheRectangleSize) {
  CRhinoDib dib;
  ASSERT_TRUE(renderViewToDib(*view, ON_4iRect(0, 0, 64, 48), dib));
  EXPECT_EQ(dib.Width(), 64);
  EXPECT_EQ(dib.Height(), 48);
  EXPECT_EQ(dib.BitsPerPixel(), 24);
}

}  // namespace
