#include "scenePicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "softRaster.h"

namespace nimbrender {
namespace {

using nlohmann::json;
using softraster::Vec3;

constexpr double kPi = 3.14159265358979323846;

// Renderer axes to the modeller's: X and Y trade places.
Vec3 fromRenderer(double x, double y, double z) { return {y, x, z}; }

// A column-major 4x4 matrix applied to a point.
Vec3 apply(const std::array<double, 16>& m, const Vec3& p) {
  // Column-major: entries 12, 13 and 14 are the translation, and the bottom row is never read, so
  // there is no perspective divide.
  return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
          m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// A missing, non-array or wrong-sized matrix leaves the identity; inside a 16-entry array, only an
// entry that is not a number keeps its identity value.
std::array<double, 16> matrixOf(const json& node) {
  std::array<double, 16> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const json& values = node.contains("matrix") ? node["matrix"] : json();
  if (values.is_array() && values.size() == 16) {
    for (std::size_t i = 0; i < 16; ++i) m[i] = values[i].is_number() ? values[i].get<double>() : m[i];
  }
  return m;
}

// "#RRGGBB" of the material's diffuse colour; light grey when there is none.
std::array<std::uint8_t, 3> colourOf(const json& scene, const std::string& materialId) {
  std::array<std::uint8_t, 3> colour{200, 200, 200};
  const json& materials = scene.value("materials", json::object());
  if (!materials.contains(materialId)) return colour;
  const json& properties = materials[materialId].value("properties", json::object());
  if (!properties.contains("Diffuse (Color)")) return colour;
  const json& value = properties["Diffuse (Color)"].value("value", json());
  if (!value.is_string()) return colour;
  const std::string text = value.get<std::string>();
  // Only the exact seven-character form is read, so a short "#abc" or an eight-digit colour keeps
  // the grey.
  if (text.size() != 7 || text[0] != '#') return colour;
  for (int k = 0; k < 3; ++k) {
    // Each pair parses on its own: std::stoi throws on a pair with no leading hex digit, leaving
    // that channel at 200, and stops at the first bad digit, so "4g" gives 4.
    try {
      colour[k] = static_cast<std::uint8_t>(std::stoi(text.substr(1 + 2 * k, 2), nullptr, 16));
    } catch (const std::exception&) {
    }
  }
  return colour;
}

// A triangle in the modeller's axes with its flat colour.
struct Triangle {
  Vec3 a, b, c;
  std::array<std::uint8_t, 3> colour;
};

void addMeshes(const json& scene, const json& meshes, const std::array<double, 16>& matrix,
               std::vector<Triangle>& out) {
  if (!meshes.is_array()) return;
  for (const json& mesh : meshes) {
    const json& positions = mesh.value("positions", json::array());
    const json& indices = mesh.value("indices", json::array());
    if (!positions.is_array() || !indices.is_array()) continue;
    // Whole vertices only: 10 floats give 3 vertices and the tenth is unused. This bound also
    // keeps at + 2 below positions.size() in the lambda.
    const std::size_t vertexCount = positions.size() / 3;
    const auto colour = colourOf(scene, mesh.value("material", std::string()));
    // Turns one index into a placed point: the matrix works in renderer axes, and the swap to the
    // modeller's axes comes after it.
    auto vertex = [&](const json& index, Vec3& p) {
      if (!index.is_number_integer()) return false;
      const long long i = index.get<long long>();
      if (i < 0 || static_cast<std::size_t>(i) >= vertexCount) return false;
      const std::size_t at = static_cast<std::size_t>(i) * 3;
      if (!positions[at].is_number() || !positions[at + 1].is_number() || !positions[at + 2].is_number()) return false;
      const Vec3 local{positions[at].get<double>(), positions[at + 1].get<double>(), positions[at + 2].get<double>()};
      const Vec3 world = apply(matrix, local);
      p = fromRenderer(world.x, world.y, world.z);
      return true;
    };
    // Every three indices make a triangle; one or two left over are dropped, and a triangle with
    // any unusable index is dropped whole while later triangles still come.
    for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
      Triangle tri{{}, {}, {}, colour};
      if (vertex(indices[t], tri.a) && vertex(indices[t + 1], tri.b) && vertex(indices[t + 2], tri.c)) {
        out.push_back(tri);
      }
    }
  }
}

// Shown nodes: those begun with the flag set, and duplicates (their source's meshes, their own
// placement). Prototypes (flag false) are only sources.
std::vector<Triangle> shownTriangles(const json& scene) {
  std::vector<Triangle> out;
  const json& nodes = scene.value("nodes", json::object());
  // A node with "source" is a duplicate: it is drawn with its source's meshes and its own matrix
  // whatever its own flag, and draws nothing when the source is not held. Other nodes are drawn
  // unless "flag" is false; a missing flag counts as shown.
  for (const auto& [name, node] : nodes.items()) {
    if (node.contains("source")) {
      const std::string source = node.value("source", std::string());
      if (nodes.contains(source)) addMeshes(scene, nodes[source].value("meshes", json()), matrixOf(node), out);
    } else if (node.value("flag", true)) {
      addMeshes(scene, node.value("meshes", json()), matrixOf(node), out);
    }
  }
  return out;
}

// out is cleared only after the size check, and it may be left half filled when a later element is
// not a number.
bool floatsOf(const json& value, std::size_t count, std::vector<double>& out) {
  if (!value.is_array() || value.size() != count) return false;
  out.clear();
  for (const json& v : value) {
    if (!v.is_number()) return false;
    out.push_back(v.get<double>());
  }
  return true;
}

// A property of the camera entity (kind 0, empty id): its value, or null.
json cameraProperty(const json& scene, const char* name) {
  const json& entities = scene.value("entities", json::object());
  // Entities are keyed by kind as text, then by id.
  if (!entities.contains("0") || !entities["0"].contains("")) return json();
  const json& properties = entities["0"][""];
  if (!properties.is_object() || !properties.contains(name)) return json();
  return properties[name].value("value", json());
}

// The camera the renderer received: the entity camera, else the older camera call's; false when
// neither holds a usable camera.
bool receivedCamera(const json& scene, double aspect, softraster::Camera& camera, std::string& kind) {
  std::vector<double> t;
  double fov = 0;
  bool parallel = false;
  double orthoWidth = 0;
  // The nine floats are three renderer-axis triples, passed to makeFrame in the order framedCamera
  // passes location, direction and up.
  if (floatsOf(cameraProperty(scene, "transform"), 9, t)) {
    kind = "entity";
    const json fovH = cameraProperty(scene, "fov_h");
    fov = fovH.is_number() ? fovH.get<double>() : 45.0;
    const json mode = cameraProperty(scene, "projection_mode");
    const json width = cameraProperty(scene, "orthogonal_width");
    // The view is parallel only when the mode is the integer 8 and a numeric width comes with it;
    // otherwise it stays perspective.
    parallel = mode.is_number_integer() && mode.get<int>() == 8 && width.is_number();
    if (parallel) orthoWidth = width.get<double>();
  } else if (scene.contains("camera") && scene["camera"].is_object() &&
             floatsOf(scene["camera"].value("camera", json()), 9, t)) {
    kind = "legacy";
    const json f = scene["camera"].value("fov", json());
    fov = f.is_number() ? f.get<double>() : 45.0;
  } else {
    return false;
  }
  // A frame that makeFrame rejects returns false even though kind is already set; the caller then
  // overwrites kind with "framed".
  if (!softraster::makeFrame(fromRenderer(t[0], t[1], t[2]), fromRenderer(t[3], t[4], t[5]),
                             fromRenderer(t[6], t[7], t[8]), camera)) {
    return false;
  }
  // A non-positive orthogonal width falls through to the perspective branch with the received fov.
  if (parallel && orthoWidth > 0) {
    camera.perspective = false;
    camera.rightEdge = orthoWidth / 2;
  } else {
    if (!(fov > 0.1 && fov < 179.0)) fov = 45.0;
    camera.perspective = true;
    camera.nearDist = 1.0;
    // This is the tangent of half the horizontal angle at near distance 1: fov 90 gives tan 45° =
    // 1, so the view spans −1 to 1 across. At 800 by 400 pixels the aspect is 2, so top becomes
    // 0.5.
    camera.rightEdge = std::tan(fov * kPi / 360.0);
  }
  camera.left = -camera.rightEdge;
  camera.top = camera.rightEdge / aspect;
  camera.bottom = -camera.top;
  return true;
}

// Without a camera: a three-quarter view from the south-west and above that frames everything.
void framedCamera(const std::vector<Triangle>& triangles, double aspect, softraster::Camera& camera) {
  Vec3 lo{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
  Vec3 hi{-lo.x, -lo.y, -lo.z};
  for (const Triangle& t : triangles) {
    for (const Vec3& p : {t.a, t.b, t.c}) {
      lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  }
  // With no triangles, the infinite extremes are replaced by the origin, so the centre is 0 and
  // the radius falls to its floor of 1.
  if (triangles.empty()) lo = hi = Vec3{};
  const Vec3 centre{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
  // Half the box diagonal, at least 1: a 100-unit cube gives about 86.6, and the camera then
  // stands about 242.5 from the centre.
  const double radius =
      std::max(1.0, std::sqrt((hi.x - lo.x) * (hi.x - lo.x) + (hi.y - lo.y) * (hi.y - lo.y) +
                              (hi.z - lo.z) * (hi.z - lo.z)) / 2);
  // Looks toward +X and +Y and downward; the camera stands the opposite way from the centre, along
  // the direction normalised by its length of about 1.578.
  const Vec3 direction{1, 1, -0.7};
  const double distance = radius * 2.8;
  const double length = std::sqrt(1 + 1 + 0.49);
  const Vec3 location{centre.x - direction.x / length * distance, centre.y - direction.y / length * distance,
                      centre.z - direction.z / length * distance};
  softraster::makeFrame(location, direction, {0, 0, 1}, camera);
  camera.perspective = true;
  camera.nearDist = 1.0;
  // A half-angle of 25°, so the view is 50° across horizontally.
  camera.rightEdge = std::tan(25 * kPi / 180.0);
  camera.left = -camera.rightEdge;
  camera.top = camera.rightEdge / aspect;
  camera.bottom = -camera.top;
}

}  // namespace

bool writeScenePicture(const json& scene, int width, int height, const std::string& path, PictureFacts& facts,
                       std::string& error) {
  // Checked before anything is allocated; the largest picture takes 4096 × 4096 × 3 bytes, about
  // 50 MB.
  if (width < 1 || height < 1 || width > 4096 || height > 4096) {
    error = "the picture size must be 1 to 4096 pixels a side";
    return false;
  }
  const std::vector<Triangle> triangles = shownTriangles(scene);
  const double aspect = static_cast<double>(width) / height;
  softraster::Camera camera;
  // On success, receivedCamera has already written "entity" or "legacy" into facts.camera.
  if (!receivedCamera(scene, aspect, camera, facts.camera)) {
    facts.camera = "framed";
    framedCamera(triangles, aspect, camera);
  }
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0);
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = 96, pixels[i + 1] = 104, pixels[i + 2] = 112;  // a dark slate background
  }
  softraster::Rasteriser raster(camera, width, height, [&](int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Row-major by y, three bytes per pixel, matching the three channels given to writePng.
    std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    p[0] = r, p[1] = g, p[2] = b;
  });
  for (const Triangle& t : triangles) raster.drawTriangle(t.a, t.b, t.c, t.colour);
  // Counts every triangle handed to the rasteriser, including any that fall outside the view;
  // facts is filled even when the write below fails.
  facts.triangles = static_cast<int>(triangles.size());
  if (!softraster::writePng(path, width, height, 3, pixels.data())) {
    error = "cannot write the picture " + path;
    return false;
  }
  return true;
}

}  // namespace nimbrender
