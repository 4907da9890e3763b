// The one order of ids in the plug-in: by their 16 bytes as raw memory, the same on every
// platform (not the numeric value of Data1). Every id map and set of the push, the change set
// and the material caches whose order is read uses it, so their iteration orders agree; indexes
// that are only looked up hash ids instead (UuidHashMap, below).
#pragma once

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

// An index from id to a value, in one array (open addressing, linear probing): no allocation per
// entry and one cache line per lookup, for the indexes the push fills an entry per object of the
// document. Lookups only; the order of the entries means nothing. A value's address holds until
// the next insertion or erasure.
template <typename T>
class UuidFlatMap {
 public:
  T* find(const ON_UUID& key) {
    const std::size_t at = slotOf(key);
    return at == kNone ? nullptr : &slots[at].value;
  }
  const T* find(const ON_UUID& key) const { return const_cast<UuidFlatMap*>(this)->find(key); }

  // The value under the key, made from `args` when the key is new; true when it was new.
  template <typename... Args>
  std::pair<T*, bool> try_emplace(const ON_UUID& key, Args&&... args) {
    if (2 * (count + 1) > slots.size()) grow(2 * (count + 1));
    std::size_t at = home(key);
    while (slots[at].used) {
      if (NimbUuidEqual{}(slots[at].key, key)) return {&slots[at].value, false};
      at = (at + 1) & mask();
    }
    slots[at].key = key;
    slots[at].value = T(std::forward<Args>(args)...);
    slots[at].used = true;
    ++count;
    return {&slots[at].value, true};
  }
  T& operator[](const ON_UUID& key) { return *try_emplace(key).first; }

  // True when the key was there.
  bool erase(const ON_UUID& key) {
    std::size_t hole = slotOf(key);
    if (hole == kNone) return false;
    // Moves later entries of the same run back into the hole, so no lookup ever stops early at
    // it (no tombstones).
    for (std::size_t next = (hole + 1) & mask(); slots[next].used; next = (next + 1) & mask()) {
      const std::size_t want = home(slots[next].key);
      // The entry may move to the hole when its home is not within (hole, next], cyclically.
      const bool between = hole < next ? (hole < want && want <= next) : (hole < want || want <= next);
      if (between) continue;
      slots[hole] = std::move(slots[next]);
      hole = next;
    }
    slots[hole] = Slot{};
    --count;
    return true;
  }

  // Room for `entries` without growing.
  void reserve(std::size_t entries) {
    if (2 * entries > slots.size()) grow(2 * entries);
  }
  std::size_t size() const { return count; }
  bool empty() const { return count == 0; }

 private:
  struct Slot {
    ON_UUID key{};
    T value{};
    bool used = false;
  };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  std::size_t mask() const { return slots.size() - 1; }
  std::size_t home(const ON_UUID& key) const {
    const std::size_t hash = NimbUuidHash{}(key);
    return hash & mask();
  }
  std::size_t slotOf(const ON_UUID& key) const {
    if (count == 0) return kNone;
    for (std::size_t at = home(key); slots[at].used; at = (at + 1) & mask()) {
      if (NimbUuidEqual{}(slots[at].key, key)) return at;
    }
    return kNone;
  }
  // A power of two of at least `capacity` (and 16) slots, the entries filed anew.
  void grow(std::size_t capacity) {
    std::size_t size = 16;
    while (size < capacity) size *= 2;
    std::vector<Slot> old = std::exchange(slots, std::vector<Slot>(size));
    for (Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t at = home(slot.key);
      while (slots[at].used) at = (at + 1) & mask();
      slots[at] = std::move(slot);
    }
  }

  std::vector<Slot> slots;
  std::size_t count = 0;
};
