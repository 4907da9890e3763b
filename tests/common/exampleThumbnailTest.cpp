// The thumbnail of the example house: the document's active view drawn into "icon.png".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "pngImage.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "testSupport.h"
#include "textConvert.h"
#include "viewThumbnail.h"

namespace {

// A perspective view from the south-west, above the model, framing all of its meshes; for
// documents whose file names no view.
CRhinoView* framingView(CRhinoDoc* doc) {
  ON_BoundingBox box;
  for (int i = 0; i < doc->ObjectCount(); ++i) {
    const CRhinoObject* o = doc->ObjectAt(i);
    if (o->IsInstanceDefinitionGeometry() || !o->IsVisible()) continue;
    o->CreateMeshes(ON::mesh_type::render_mesh, ON_MeshParameters());
    ON_SimpleArray<const ON_Mesh*> meshes;
    o->GetMeshes(ON::mesh_type::render_mesh, meshes);
    for (const ON_Mesh* m : meshes) {
      for (int v = 0; v < m->VertexCount(); ++v) box.Set(ON_3dPoint(m->m_V[v]), true);
    }
  }
  if (!box.IsValid()) return nullptr;
  const ON_3dPoint center = box.Center();
  const double radius = box.Diagonal().Length() * 0.5;
  ON_Viewport camera;
  camera.SetProjection(ON::perspective_view);
  const ON_3dVector toCamera = ON_3dVector(-1, -1.3, 0.8).UnitVector();
  camera.SetCameraLocation(center + toCamera * (radius * 2.2));
  camera.SetCameraDirection(toCamera * -1.0);
  camera.SetCameraUp({0, 0, 1});
  camera.SetTargetPoint(center);
  camera.SetFrustum(-0.4, 0.4, -0.3, 0.3, 1.0, radius * 10.0);
  return rhinohost::createView(doc, camera, 800, 600);
}

TEST(ExampleThumbnail, ShowsTheHouse) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  ASSERT_TRUE(rhinodocfile::load(std::string(NIMB_EXAMPLES_DIR) + "/house.json", *doc, error)) << error;
  CRhinoView* view = rhinohost::activeView(doc);
  if (view == nullptr) view = framingView(doc);
  ASSERT_NE(view, nullptr);

  nimbtest::TempDir folder;
  auto path = folder / "icon.png";
  ASSERT_TRUE(saveViewThumbnail(*view, utf8ToWide(path.string()).c_str()));
  // NIMB_KEEP_THUMBNAIL=<file> keeps a copy to look at.
  if (const char* keep = std::getenv("NIMB_KEEP_THUMBNAIL")) {
    std::filesystem::copy_file(path, keep, std::filesystem::copy_options::overwrite_existing);
  }

  nimbtest::RgbImage image;
  ASSERT_TRUE(nimbtest::readPng(path, image));
  EXPECT_EQ(image.width, 256);
  EXPECT_EQ(image.height, 256);
  const std::vector<unsigned char>& rgb = image.rgb;
  std::size_t model = 0;
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
    if (rgb[i] != 190 || rgb[i + 1] != 190 || rgb[i + 2] != 190) ++model;
  }
  // The house covers a good part of the picture, not a few stray pixels.
  EXPECT_GT(model, 256u * 256u / 50);
  rhinohost::closeDocument(doc);
}

}  // namespace
