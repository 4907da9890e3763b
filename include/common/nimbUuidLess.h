// The one order of ids in the plug-in: by their 16 bytes as raw memory, the same on every
// platform (not the numeric value of Data1). Every id map and set of the push, the change set
// and the material caches use it, so their iteration orders agree.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>

#include "opennurbs.h"

// Inline and on two 64-bit words read in byte order, the same order as memcmp: the push looks ids
// up in ordered sets and maps for every object, and a call to memcmp per comparison was a tenth
// of its time.
struct NimbUuidLess {
  static constexpr std::uint64_t byteOrder(std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::big) return v;
    v = ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
    v = ((v & 0x0000FFFF0000FFFFull) << 16) | ((v >> 16) & 0x0000FFFF0000FFFFull);
    return (v << 32) | (v >> 32);
  }
  bool operator()(const ON_UUID& a, const ON_UUID& b) const noexcept {
    static_assert(sizeof(ON_UUID) == 16);
    std::uint64_t wa[2], wb[2];
    std::memcpy(wa, &a, 16);
    std::memcpy(wb, &b, 16);
    if (wa[0] != wb[0]) return byteOrder(wa[0]) < byteOrder(wb[0]);
    return byteOrder(wa[1]) < byteOrder(wb[1]);
  }
};

using UuidSet = std::set<ON_UUID, NimbUuidLess>;
template <typename T>
using UuidMap = std::map<ON_UUID, T, NimbUuidLess>;
