// Display modes and the stand-in display pipeline: the document's meshes drawn by the shared
// software rasteriser (platform/support) from the viewport's camera.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>

#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "softRaster.h"
#include "win32Host.h"

const ON_UUID ON_StandardDisplayModeId::Wireframe = ON_UuidFromString("1C7A3523-9A8F-4CEC-A8E0-310F580536A7");
const ON_UUID ON_StandardDisplayModeId::Shaded = ON_UuidFromString("8BC8DEBE-C83B-4C47-B13C-9DB074510CAC");
const ON_UUID ON_StandardDisplayModeId::Rendered = ON_UuidFromString("CAE60BAE-2D51-4299-ABF7-A339FCA86F3B");

namespace {

const CRhinoDisplayPipelineClass kStandardPipeline{"CRhinoDisplayPipeline_OGL"};

struct DisplayState {
  std::mutex mutex;
  std::map<ON_UUID, const CDisplayPipelineAttributes*> installed;
  std::map<ON_UUID, std::unique_ptr<CDisplayPipelineAttributes>> attributes;
  rhinohost::DisplayMeshSource meshSource;
};

DisplayState& state() {
  static auto* s = [] {
    auto* st = new DisplayState();
    for (const ON_UUID& id :
         {ON_StandardDisplayModeId::Wireframe, ON_StandardDisplayModeId::Shaded, ON_StandardDisplayModeId::Rendered}) {
      auto attrs = std::make_unique<CDisplayPipelineAttributes>();
      attrs->m_id = id;
      attrs->m_pipelineClass = &kStandardPipeline;
      st->installed[id] = attrs.get();
      st->attributes[id] = std::move(attrs);
    }
    return st;
  }();
  return *s;
}

// The rasteriser's camera for a viewport: its frame and frustum.
bool makeCamera(const ON_Viewport& vp, softraster::Camera& cam) {
  if (!vp.IsCameraFrameValid()) return false;
  auto vec = [](const ON_3dVector& v) { return softraster::Vec3{v.x, v.y, v.z}; };
  const ON_3dPoint location = vp.CameraLocation();
  if (!softraster::makeFrame({location.x, location.y, location.z}, vec(vp.CameraDirection()), vec(vp.CameraUp()),
                             cam)) {
    return false;
  }
  cam.perspective = vp.IsPerspectiveProjection();
  double farDist = 0;
  if (!vp.GetFrustum(&cam.left, &cam.rightEdge, &cam.bottom, &cam.top, &cam.nearDist, &farDist)) {
    // Without a frustum: a 50-degree perspective of unit aspect.
    cam.nearDist = 1.0;
    cam.left = cam.bottom = -std::tan(ON_RadiansFromDegrees(25));
    cam.rightEdge = cam.top = -cam.left;
  }
  return true;
}

// Pixels stay square: an image of another aspect than the frustum's shows more of the scene
// across its longer side (the frustum widens about its centre) instead of a stretched picture.
void fitFrustumToImage(softraster::Camera& cam, int width, int height) {
  const double w = cam.rightEdge - cam.left, h = cam.top - cam.bottom;
  if (!(w > 0.0) || !(h > 0.0)) return;
  const double image = static_cast<double>(width) / height;
  if (image > w / h) {
    const double grow = 0.5 * (h * image - w);
    cam.left -= grow;
    cam.rightEdge += grow;
  } else {
    const double grow = 0.5 * (w / image - h);
    cam.bottom -= grow;
    cam.top += grow;
  }
}

// Colours for the document's objects: one per layer, so that parts of a model stand apart.
std::array<unsigned char, 3> layerColour(int layerIndex) {
  static const std::array<unsigned char, 3> palette[] = {{200, 200, 200}, {190, 110, 60}, {90, 140, 190},
                                                         {120, 170, 90},  {210, 180, 90}, {150, 100, 160}};
  const int n = static_cast<int>(std::size(palette));
  return palette[((layerIndex % n) + n) % n];
}

// What one drawing places out at most: each object placed counts one, each triangle drawn one.
// Past it the rest of the document is left undrawn, so that a block that multiplies (2^40 copies
// of its innermost block) costs a drawing a few seconds, not the age of the machine.
constexpr long long kDrawingBudget = 20'000'000;

void addObjectMeshes(const CRhinoObject& object, const ON_Xform& xform, int depth, std::array<unsigned char, 3> colour,
                     const rhinohost::DisplayMeshSink& sink, long long& budget) {
  if (depth > 16 || budget <= 0) return;
  --budget;
  if (const auto* instance = dynamic_cast<const CRhinoInstanceObject*>(&object)) {
    const CRhinoInstanceDefinition* definition = instance->InstanceDefinition();
    if (definition == nullptr) return;
    const ON_Xform composed = xform * instance->InstanceXform();
    for (int i = 0; i < definition->ObjectCount(); ++i) {
      const CRhinoObject* part = definition->Object(i);
      if (part != nullptr && part->IsVisible()) addObjectMeshes(*part, composed, depth + 1, colour, sink, budget);
    }
    return;
  }
  ON_SimpleArray<const ON_Mesh*> meshes;
  if (object.GetMeshes(ON::mesh_type::render_mesh, meshes) == 0) {
    object.CreateMeshes(ON::mesh_type::render_mesh, object.GetRenderMeshParameters());
    object.GetMeshes(ON::mesh_type::render_mesh, meshes);
  }
  for (int m = 0; m < meshes.Count(); ++m) {
    const ON_Mesh* mesh = meshes[m];
    if (mesh == nullptr) continue;
    rhinohost::DisplayMesh out;
    out.color = colour;
    for (int v = 0; v < mesh->VertexCount(); ++v) out.vertices.push_back(xform * ON_3dPoint(mesh->m_V[v]));
    for (int f = 0; f < mesh->FaceCount(); ++f) {
      const ON_MeshFace& face = mesh->m_F[f];
      out.triangles.push_back({face.vi[0], face.vi[1], face.vi[2]});
      if (face.IsQuad()) out.triangles.push_back({face.vi[0], face.vi[2], face.vi[3]});
    }
    budget -= static_cast<long long>(out.triangles.size());
    sink(out);
  }
}

// Without a source set by the host: the document's visible objects on visible layers, block
// references with their definitions' objects.
void documentMeshes(const CRhinoDoc& doc, const rhinohost::DisplayMeshSink& sink) {
  long long budget = kDrawingBudget;
  for (int i = 0; i < doc.ObjectCount(); ++i) {
    const CRhinoObject* object = doc.ObjectAt(i);
    if (object == nullptr || object->IsInstanceDefinitionGeometry() || !object->IsVisible()) continue;
    const CRhinoLayer& layer = object->ObjectLayer();
    if (!layer.IsVisible() || !layer.ModelIsVisible()) continue;
    addObjectMeshes(*object, ON_Xform::IdentityTransformation, 0, layerColour(object->Attributes().m_layer_index), sink,
                    budget);
  }
}

}  // namespace

const CDisplayPipelineAttributes* CRhinoDisplayAttrsMgr::FindDisplayAttrs(const ON_UUID& id) {
  std::lock_guard lock(state().mutex);
  auto it = state().installed.find(id);
  return it == state().installed.end() ? nullptr : it->second;
}

CRhinoDisplayPipeline* CreateDisplayPipeline(const CRhinoDisplayPipelineClass* pipelineClass) {
  return pipelineClass != nullptr ? new CRhinoDisplayPipeline() : nullptr;
}

bool CRhinoDisplayPipeline::DrawToDib(CRhinoDib& dib, int width, int height,
                                      const CDisplayPipelineAttributes& attributes) {
  // Rhino draws views on its user-interface thread only.
  win32host::requireUiThread("CRhinoDisplayPipeline::DrawToDib");
  if (m_viewport == nullptr || width <= 0 || height <= 0) return false;
  if (dib.Width() != width || dib.Height() != height) {
    if (!dib.CreateDib(width, height, 24)) return false;
  }
  const ON_3dVector& bg = attributes.m_backgroundColor;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      dib.SetPixel(x, y, static_cast<std::uint8_t>(bg.x), static_cast<std::uint8_t>(bg.y),
                   static_cast<std::uint8_t>(bg.z));
    }
  }
  softraster::Camera cam;
  if (!makeCamera(m_viewport->VP(), cam)) return true;
  fitFrustumToImage(cam, width, height);
  rhinohost::DisplayMeshSource source;
  {
    std::lock_guard lock(state().mutex);
    source = state().meshSource;
  }
  CRhinoDoc* doc = m_viewport->Document();
  if (doc == nullptr) return true;
  if (!source) source = documentMeshes;
  softraster::Rasteriser raster(cam, width, height, [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    dib.SetPixel(x, y, r, g, b);
  });
  source(*doc, [&](const rhinohost::DisplayMesh& mesh) {
    const int n = static_cast<int>(mesh.vertices.size());
    auto point = [&](int i) { return softraster::Vec3{mesh.vertices[i].x, mesh.vertices[i].y, mesh.vertices[i].z}; };
    for (const auto& t : mesh.triangles) {
      if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= n || t[1] >= n || t[2] >= n) continue;
      raster.drawTriangle(point(t[0]), point(t[1]), point(t[2]), {mesh.color[0], mesh.color[1], mesh.color[2]});
    }
  });
  return true;
}

namespace rhinohost {

void setDisplayMeshSource(DisplayMeshSource source) {
  std::lock_guard lock(state().mutex);
  state().meshSource = std::move(source);
}

void setDisplayModeInstalled(const ON_UUID& id, bool installed) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!installed) {
    s.installed.erase(id);
    return;
  }
  auto& attrs = s.attributes[id];
  if (!attrs) {
    attrs = std::make_unique<CDisplayPipelineAttributes>();
    attrs->m_id = id;
    attrs->m_pipelineClass = &kStandardPipeline;
  }
  s.installed[id] = attrs.get();
}

}  // namespace rhinohost
