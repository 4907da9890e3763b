// A small software rasteriser shared by the stand-ins that draw pictures: the display pipeline
// of the RhinoCore stand-in (view captures, the export thumbnail) and the renderer stand-in
// (what it received, seen from the camera it received). Triangles are drawn flat shaded with a
// headlight into a depth buffer; triangles reaching behind the near plane are skipped, not
// clipped. Also writes RGB(A) pixels as a PNG file. Not thread-safe per object.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace softraster {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

// A camera frame and the window of its view plane: for a perspective camera the window at
// distance nearDist along the view direction, for a parallel one the window itself.
struct Camera {
  Vec3 origin;
  Vec3 right, up, forward;  // unit vectors
  bool perspective = true;
  double left = -1, rightEdge = 1, bottom = -1, top = 1, nearDist = 1;
};

// The frame of a camera at `location` looking along `direction` with `up` roughly up; false when
// the direction is zero or parallel to up.
bool makeFrame(const Vec3& location, const Vec3& direction, const Vec3& up, Camera& camera);

class Rasteriser {
 public:
  using Plot = std::function<void(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b)>;
  Rasteriser(const Camera& camera, int width, int height, Plot plot);
  // Draws a triangle given in world coordinates with a base colour; faces turned to the camera
  // are bright, grazing ones dark.
  void drawTriangle(const Vec3& a, const Vec3& b, const Vec3& c, const std::array<std::uint8_t, 3>& colour);

 private:
  struct ScreenPoint {
    double x, y, depth;
    bool visible;
  };
  ScreenPoint project(const Vec3& p) const;

  Camera m_camera;
  int m_width, m_height;
  Plot m_plot;
  std::vector<double> m_depth;
};

// Writes width x height pixels (3 or 4 bytes each, rows top down) as a PNG file; false (and no
// file) when it cannot be written.
bool writePng(const std::string& path, int width, int height, int bytesPerPixel, const std::uint8_t* pixels);

}  // namespace softraster
