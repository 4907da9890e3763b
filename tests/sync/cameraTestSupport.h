// Camera test helpers: viewports of each projection and a compact text of the camera calls.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "nimbPluginRecorder.h"
#include "opennurbs.h"

namespace cameratest {

// A camera at (1, 2, 3) looking along +Y with Z up, frustum 2 wide and 1.5 high at distance 1.
inline ON_Viewport makeViewport(ON::view_projection projection, bool twoPoint = false, double left = -1,
                                double right = 1, double bottom = -0.75, double top = 0.75) {
  ON_Viewport vp;
  vp.SetProjection(projection);
  vp.SetCameraLocation(ON_3dPoint(1, 2, 3));
  vp.SetCameraDirection(ON_3dVector(0, 1, 0));
  vp.SetCameraUp(ON_3dVector(0, 0, 1));
  vp.SetFrustum(left, right, bottom, top, 1, 1000);
  vp.SetCameraUpLock(twoPoint);
  return vp;
}

// One library call written compactly: "name prop=value..." (camera entity calls only show the
// property and its value; floats rounded to 3 decimals).
inline std::string describe(const nimbrecorder::Call& c) {
  auto num = [](float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(f));
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? std::string("0") : s;
  };
  std::string out = c.name;
  if (c.name == "NimbSetEntityIntProperty") {
    out = c.texts.at(1) + "=" + std::to_string(c.ints.at(1));
  } else if (c.name == "NimbSetEntityFloatProperty") {
    out = c.texts.at(1) + "=" + num(c.floats.at(0));
  } else if (c.name == "NimbSetEntityFloatArrayProperty") {
    out = c.texts.at(1) + "=[";
    for (std::size_t i = 0; i < c.floats.size(); ++i) out += (i ? "," : "") + num(c.floats[i]);
    out += "]#" + std::to_string(c.ints.at(1));
  } else if (c.name == "SendCameraTransformFov") {
    out += " [";
    for (std::size_t i = 0; i < 9; ++i) out += (i ? "," : "") + num(c.floats[i]);
    out += "] fov=" + num(c.floats.at(9));
  }
  return out;
}

inline std::vector<std::string> describeAll(void* session) {
  std::vector<std::string> out;
  for (const auto& c : nimbrecorder::calls(session)) out.push_back(describe(c));
  return out;
}

inline const ON_Viewport kPerspective = makeViewport(ON::perspective_view);
inline const ON_Viewport kParallel = makeViewport(ON::parallel_view);
inline const ON_Viewport kTwoPoint = makeViewport(ON::perspective_view, true, -0.5, 1.5, -0.25, 1.25);

}  // namespace cameratest
