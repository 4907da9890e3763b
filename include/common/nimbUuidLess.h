// The one order of ids in the plug-in: by their 16 bytes as raw memory, the same on every
// platform (not the numeric value of Data1). Every id map and set of the push, the change set
// and the material caches use it, so their iteration orders agree.
#pragma once

#include <cstring>
#include <map>
#include <set>

#include "opennurbs.h"

struct NimbUuidLess {
  bool operator()(const ON_UUID& a, const ON_UUID& b) const noexcept {
    return std::memcmp(&a, &b, sizeof(ON_UUID)) < 0;
  }
};

using UuidSet = std::set<ON_UUID, NimbUuidLess>;
template <typename T>
using UuidMap = std::map<ON_UUID, T, NimbUuidLess>;
