// The one order of ids in the plug-in: by their 16 bytes as raw memory, the same on every
// platform (not the numeric value of Data1). Every id map and set of the push, the change set
// and the material caches whose order is read uses it, so their iteration orders agree; indexes
// that are only looked up hash ids instead (UuidHashMap, below).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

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

// Equality and a hash of ids for lookups whose order nobody reads (indexes of the push). Both
// inline: the SDK's own comparison and hash are calls into another library.
struct NimbUuidEqual {
  bool operator()(const ON_UUID& a, const ON_UUID& b) const noexcept { return std::memcmp(&a, &b, 16) == 0; }
};
struct NimbUuidHash {
  std::size_t operator()(const ON_UUID& id) const noexcept {
    std::uint64_t w[2];
    std::memcpy(w, &id, 16);
    // Ids are mostly random, but not all of them (ids made by hand, nil): the two words are mixed
    // so that ids differing in either half spread over the table.
    std::uint64_t h = w[0] ^ (w[1] * 0x9E3779B97F4A7C15ull);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h);
  }
};
template <typename T>
using UuidHashMap = std::unordered_map<ON_UUID, T, NimbUuidHash, NimbUuidEqual>;

// A set of ids in the order of UuidSet, kept as one sorted array: for the small sets the push
// fills an id at a time (a bucket holds at most a hundred), where a node per id would cost an
// allocation per insertion.
class UuidFlatSet {
 public:
  using const_iterator = std::vector<ON_UUID>::const_iterator;
  using iterator = const_iterator;

  std::pair<const_iterator, bool> insert(const ON_UUID& id) {
    auto at = std::lower_bound(ids.begin(), ids.end(), id, NimbUuidLess{});
    if (at != ids.end() && !NimbUuidLess{}(id, *at)) return {at, false};
    return {ids.insert(at, id), true};
  }
  std::size_t erase(const ON_UUID& id) {
    auto at = std::lower_bound(ids.begin(), ids.end(), id, NimbUuidLess{});
    if (at == ids.end() || NimbUuidLess{}(id, *at)) return 0;
    ids.erase(at);
    return 1;
  }
  std::size_t count(const ON_UUID& id) const {
    return std::binary_search(ids.begin(), ids.end(), id, NimbUuidLess{}) ? 1 : 0;
  }
  std::size_t size() const { return ids.size(); }
  bool empty() const { return ids.empty(); }
  void clear() { ids.clear(); }
  const_iterator begin() const { return ids.begin(); }
  const_iterator end() const { return ids.end(); }

 private:
  std::vector<ON_UUID> ids;
};
