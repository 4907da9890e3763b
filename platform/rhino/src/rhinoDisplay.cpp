// Display modes and the stand-in display pipeline: a small rasteriser that draws the
// document's meshes flat shaded with a headlight from the viewport's camera.
#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>
#include <mutex>

#include "rhinoHost.h"
#include "rhinoSdk.h"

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

struct Camera {
  ON_3dPoint origin;
  ON_3dVector x, y, z;  // right, up, viewing direction
  bool perspective;
  double left, right, bottom, top, nearDist;
};

bool makeCamera(const ON_Viewport& vp, Camera& cam) {
  if (!vp.IsCameraFrameValid()) return false;
  cam.origin = vp.CameraLocation();
  cam.z = vp.CameraDirection().UnitVector();
  cam.x = ON_CrossProduct(cam.z, vp.CameraUp()).UnitVector();
  cam.y = ON_CrossProduct(cam.x, cam.z);
  cam.perspective = vp.IsPerspectiveProjection();
  double farDist = 0;
  if (!vp.GetFrustum(&cam.left, &cam.right, &cam.bottom, &cam.top, &cam.nearDist, &farDist)) {
    // Without a frustum: a 50-degree perspective of unit aspect.
    cam.nearDist = 1.0;
    cam.left = cam.bottom = -std::tan(ON_RadiansFromDegrees(25));
    cam.right = cam.top = -cam.left;
  }
  return true;
}

struct ScreenPoint {
  double x, y, depth;
  bool visible;
};

ScreenPoint project(const Camera& cam, const ON_3dPoint& p, int width, int height) {
  ON_3dVector d = p - cam.origin;
  double cx = d * cam.x, cy = d * cam.y, depth = d * cam.z;
  if (cam.perspective) {
    if (depth <= cam.nearDist * 0.5) return {0, 0, depth, false};
    cx = cx * cam.nearDist / depth;
    cy = cy * cam.nearDist / depth;
  }
  double u = (cx - cam.left) / (cam.right - cam.left);
  double v = (cy - cam.bottom) / (cam.top - cam.bottom);
  return {u * width, (1.0 - v) * height, depth, true};
}

void drawTriangle(CRhinoDib& dib, std::vector<double>& zbuffer, const ScreenPoint (&p)[3], std::uint8_t r,
                  std::uint8_t g, std::uint8_t b) {
  const int w = dib.Width(), h = dib.Height();
  int minX = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
  int maxX = std::min(w - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
  int minY = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
  int maxY = std::min(h - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
  double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
  if (std::fabs(area) < 1e-12) return;
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      double px = x + 0.5, py = y + 0.5;
      double w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
      double w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
      double w2 = 1.0 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      double depth = w0 * p[0].depth + w1 * p[1].depth + w2 * p[2].depth;
      double& z = zbuffer[static_cast<std::size_t>(y) * w + x];
      if (depth >= z) continue;
      z = depth;
      dib.SetPixel(x, y, r, g, b);
    }
  }
}

// Colours for the document's objects: one per layer, so that parts of a model stand apart.
std::array<unsigned char, 3> layerColour(int layerIndex) {
  static const std::array<unsigned char, 3> palette[] = {{200, 200, 200}, {190, 110, 60}, {90, 140, 190},
                                                         {120, 170, 90},  {210, 180, 90}, {150, 100, 160}};
  const int n = static_cast<int>(std::size(palette));
  return palette[((layerIndex % n) + n) % n];
}

void addObjectMeshes(const CRhinoObject& object, const ON_Xform& xform, int depth, std::array<unsigned char, 3> colour,
                     const rhinohost::DisplayMeshSink& sink) {
  if (depth > 16) return;
  if (const auto* instance = dynamic_cast<const CRhinoInstanceObject*>(&object)) {
    const CRhinoInstanceDefinition* definition = instance->InstanceDefinition();
    if (definition == nullptr) return;
    const ON_Xform composed = xform * instance->InstanceXform();
    for (int i = 0; i < definition->ObjectCount(); ++i) {
      const CRhinoObject* part = definition->Object(i);
      if (part != nullptr && part->IsVisible()) addObjectMeshes(*part, composed, depth + 1, colour, sink);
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
    sink(out);
  }
}

// Without a source set by the host: the document's visible objects on visible layers, block
// references with their definitions' objects.
void documentMeshes(const CRhinoDoc& doc, const rhinohost::DisplayMeshSink& sink) {
  for (int i = 0; i < doc.ObjectCount(); ++i) {
    const CRhinoObject* object = doc.ObjectAt(i);
    if (object == nullptr || object->IsInstanceDefinitionGeometry() || !object->IsVisible()) continue;
    const CRhinoLayer& layer = object->ObjectLayer();
    if (!layer.IsVisible() || !layer.ModelIsVisible()) continue;
    addObjectMeshes(*object, ON_Xform::IdentityTransformation, 0, layerColour(object->Attributes().m_layer_index),
                    sink);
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
  Camera cam;
  if (!makeCamera(m_viewport->VP(), cam)) return true;
  rhinohost::DisplayMeshSource source;
  {
    std::lock_guard lock(state().mutex);
    source = state().meshSource;
  }
  CRhinoDoc* doc = m_viewport->Document();
  if (doc == nullptr) return true;
  if (!source) source = documentMeshes;
  std::vector<double> zbuffer(static_cast<std::size_t>(width) * height, std::numeric_limits<double>::infinity());
  source(*doc, [&](const rhinohost::DisplayMesh& mesh) {
    const int n = static_cast<int>(mesh.vertices.size());
    for (const auto& t : mesh.triangles) {
      if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[0] >= n || t[1] >= n || t[2] >= n) continue;
      const ON_3dPoint& a = mesh.vertices[t[0]];
      const ON_3dPoint& b = mesh.vertices[t[1]];
      const ON_3dPoint& c = mesh.vertices[t[2]];
      ON_3dVector normal = ON_CrossProduct(b - a, c - a).UnitVector();
      // Headlight: faces turned to the camera are bright, grazing ones dark.
      double shade = 0.3 + 0.7 * std::fabs(normal * cam.z);
      ScreenPoint p[3] = {project(cam, a, width, height), project(cam, b, width, height),
                          project(cam, c, width, height)};
      if (!p[0].visible || !p[1].visible || !p[2].visible) continue;
      drawTriangle(dib, zbuffer, p, static_cast<std::uint8_t>(mesh.color[0] * shade),
                   static_cast<std::uint8_t>(mesh.color[1] * shade), static_cast<std::uint8_t>(mesh.color[2] * shade));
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
