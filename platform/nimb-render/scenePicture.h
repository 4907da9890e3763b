// The picture of what the renderer stand-in received: its shown nodes drawn with the shared
// software rasteriser, seen from the camera it received, written as a PNG file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace nimbrender {

struct PictureFacts {
  int triangles = 0;   // triangles drawn (shown nodes, a duplicate with its source's meshes)
  std::string camera;  // "entity", "legacy" (the older camera call), or "framed" (none received)
};

// Draws the scene (RenderScene::data()) into a width x height picture at path. The scene's axes
// are the renderer's (X and Y swapped, centimetres); the picture is drawn in the modeller's, so
// it looks like the modeller's view. False with a reason when the size is out of range (1 to
// 4096 a side) or the file cannot be written.
bool writeScenePicture(const nlohmann::json& scene, int width, int height, const std::string& path,
                       PictureFacts& facts, std::string& error);

}  // namespace nimbrender
