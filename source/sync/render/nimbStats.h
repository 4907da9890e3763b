// Kinds of texture projection and mapping met while converting, counted for the usage statistics.
#pragma once

#include <utility>

#include "nimbFormatters.h"

namespace Nimb::Stats {

enum class TextureMapping : int {
  Repeat = 0,
  Rotation = 1,
  Offset = 2,
  Wcs = 3,
  Emap = 4,
  WcsBox = 5,
  Screen = 6,
  srfp_mapping = 7,
  plane_mapping = 8,
  cylinder_mapping = 9,
  sphere_mapping = 10,
  box_mapping = 11,
  mesh_mapping_primitive = 12,
  srf_mapping_primitive = 13,
  brep_mapping_primitive = 14,
  ocs_mapping = 15
};

}  // namespace Nimb::Stats
