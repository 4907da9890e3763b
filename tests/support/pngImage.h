// A PNG file's pixels as 8-bit RGB, read with libpng's simplified interface. Header-only; a test
// that includes it links PNG::PNG.
#pragma once

#include <png.h>

#include <array>
#include <cstddef>
#include <filesystem>
#include <vector>

namespace nimbtest {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // rows top down, three bytes a pixel

  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// False when the file is missing or not a PNG libpng can read.
inline bool readPng(const std::filesystem::path& path, RgbImage& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
}

}  // namespace nimbtest
