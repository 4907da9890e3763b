// The shared software rasteriser and PNG writer (libpng).
#include "softRaster.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace softraster {
namespace {

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Normalises v in place. A zero, NaN or infinite length answers false and leaves v as it was, so
// callers can reject degenerate directions and normals.
bool unit(Vec3& v) {
  const double length = std::sqrt(dot(v, v));
  if (!(length > 0) || !std::isfinite(length)) return false;
  v = {v.x / length, v.y / length, v.z / length};
  return true;
}

// libpng reports errors by longjmp; nothing here lives across it but libpng's own structures.
bool writeRows(png_structp png, png_infop info, FILE* fp, int width, int height, int bytesPerPixel,
               const std::uint8_t* pixels) {
  // libpng jumps back here on any error after this point, so the function answers false. writePng
  // then destroys the structures and removes the half-written file.
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_init_io(png, fp);
  png_set_IHDR(png, info, width, height, 8, bytesPerPixel == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are tightly packed: a 640-pixel RGBA image has 2560 bytes per row, and row y starts at y
  // times that.
  const std::size_t stride = static_cast<std::size_t>(width) * bytesPerPixel;
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(pixels + y * stride));
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

// Right is forward × up, and up is then rebuilt as right × forward. The frame is orthonormal even
// when the given up is only roughly perpendicular. On false the camera is left untouched.
bool makeFrame(const Vec3& location, const Vec3& direction, const Vec3& up, Camera& camera) {
  Vec3 forward = direction;
  if (!unit(forward)) return false;
  Vec3 right = cross(forward, up);
  if (!unit(right)) return false;
  camera.origin = location;
  camera.forward = forward;
  camera.right = right;
  camera.up = cross(right, forward);
  return true;
}

Rasteriser::Rasteriser(const Camera& camera, int width, int height, Plot plot)
    : m_camera(camera),
      m_width(width),
      m_height(height),
      m_plot(std::move(plot)),
      m_depth(static_cast<std::size_t>(std::max(0, width)) * std::max(0, height),
              std::numeric_limits<double>::infinity()) {}

Rasteriser::ScreenPoint Rasteriser::project(const Vec3& p) const {
  const Vec3 d = sub(p, m_camera.origin);
  double cx = dot(d, m_camera.right), cy = dot(d, m_camera.up);
  const double depth = dot(d, m_camera.forward);
  if (m_camera.perspective) {
    // Points nearer than half of nearDist are marked invisible rather than projected. With
    // nearDist 1, a vertex at depth 0.4 makes drawTriangle skip its whole triangle.
    if (depth <= m_camera.nearDist * 0.5) return {0, 0, depth, false};
    cx = cx * m_camera.nearDist / depth;
    cy = cy * m_camera.nearDist / depth;
  }
  // Maps the window to 0..1, with v flipped so the top edge lands on row 0. With left -1 and
  // rightEdge 1, cx 0 gives u 0.5, which is x = width / 2.
  const double u = (cx - m_camera.left) / (m_camera.rightEdge - m_camera.left);
  const double v = (cy - m_camera.bottom) / (m_camera.top - m_camera.bottom);
  return {u * m_width, (1.0 - v) * m_height, depth, true};
}

void Rasteriser::drawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const std::array<std::uint8_t, 3>& colour) {
  Vec3 normal = cross(sub(b, a), sub(c, a));
  if (!unit(normal)) return;
  // Headlight: faces turned to the camera are bright, grazing ones dark.
  const double shade = 0.3 + 0.7 * std::fabs(dot(normal, m_camera.forward));
  const ScreenPoint p[3] = {project(a), project(b), project(c)};
  if (!p[0].visible || !p[1].visible || !p[2].visible) return;
  const std::uint8_t r = static_cast<std::uint8_t>(colour[0] * shade);
  const std::uint8_t g = static_cast<std::uint8_t>(colour[1] * shade);
  const std::uint8_t bl = static_cast<std::uint8_t>(colour[2] * shade);
  // Twice the signed screen area. Its sign follows the winding, and dividing by it keeps the
  // weights positive inside either way.
  const double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[2].x - p[0].x) * (p[1].y - p[0].y);
  if (std::fabs(area) < 1e-12 || !std::isfinite(area)) return;
  // The bounding box is clamped to the image. A triangle wholly off-screen gives min above max,
  // and the loops never run.
  const int minX = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
  const int maxX = std::min(m_width - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
  const int minY = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
  const int maxY = std::min(m_height - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      // Coverage is tested at pixel centres.
      const double px = x + 0.5, py = y + 0.5;
      const double w0 = ((p[1].x - px) * (p[2].y - py) - (p[2].x - px) * (p[1].y - py)) / area;
      const double w1 = ((p[2].x - px) * (p[0].y - py) - (p[0].x - px) * (p[2].y - py)) / area;
      const double w2 = 1.0 - w0 - w1;
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      // Depth is blended linearly in screen space from the vertices' view depths.
      const double depth = w0 * p[0].depth + w1 * p[1].depth + w2 * p[2].depth;
      double& z = m_depth[static_cast<std::size_t>(y) * m_width + x];
      // Ties keep the earlier triangle's pixel.
      if (depth >= z) continue;
      z = depth;
      m_plot(x, y, r, g, bl);
    }
  }
}

bool writePng(const std::string& path, int width, int height, int bytesPerPixel, const std::uint8_t* pixels) {
  if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4) || pixels == nullptr) return false;
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (fp == nullptr) return false;
  bool ok = false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png != nullptr) {
    png_infop info = png_create_info_struct(png);
    ok = info != nullptr && writeRows(png, info, fp, width, height, bytesPerPixel, pixels);
    // The info structure is passed only when it was created.
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  }
  const bool closed = std::fclose(fp) == 0;
  // Any failure, including a failed close, removes the file so no partial PNG remains.
  if (!ok || !closed) std::remove(path.c_str());
  return ok && closed;
}

}  // namespace softraster
