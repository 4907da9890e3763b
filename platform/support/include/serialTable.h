// A table from runtime serial numbers to pointers, read by many threads at once and written
// rarely: the registries of open documents. Workers look a document up once per object or mesh,
// so a read takes no lock and writes nothing shared (three acquire loads down a radix tree),
// and readers on every core never wait for each other or for a writer.
//
// Writers (`publish`, `withdraw`) must be serialised by the caller's own lock. A pointer read
// stays valid only while its owner keeps the object alive, as with any registry of this kind.
#pragma once

#include <atomic>
#include <cstdint>

namespace nimbsupport {

template <typename T>
class SerialTable {
 public:
  SerialTable() = default;
  SerialTable(const SerialTable&) = delete;
  SerialTable& operator=(const SerialTable&) = delete;
  ~SerialTable() {
    for (auto& slot : top_) {
      Middle* middle = slot.load(std::memory_order_relaxed);
      if (middle == nullptr) continue;
      for (auto& leaf : middle->leaves) delete leaf.load(std::memory_order_relaxed);
      delete middle;
    }
  }

  // The pointer published under `serial`, or null.
  T* find(std::uint32_t serial) const {
    const Middle* middle = top_[serial >> kTopShift].load(std::memory_order_acquire);
    if (middle == nullptr) return nullptr;
    const Leaf* leaf = middle->leaves[(serial >> kLeafBits) & kMiddleMask].load(std::memory_order_acquire);
    if (leaf == nullptr) return nullptr;
    return leaf->slots[serial & kLeafMask].load(std::memory_order_acquire);
  }

  // Makes `value` (fully built) visible under `serial`. Caller holds the writers' lock.
  void publish(std::uint32_t serial, T* value) {
    std::atomic<Middle*>& top = top_[serial >> kTopShift];
    Middle* middle = top.load(std::memory_order_relaxed);
    if (middle == nullptr) {
      middle = new Middle();
      top.store(middle, std::memory_order_release);
    }
    std::atomic<Leaf*>& branch = middle->leaves[(serial >> kLeafBits) & kMiddleMask];
    Leaf* leaf = branch.load(std::memory_order_relaxed);
    if (leaf == nullptr) {
      leaf = new Leaf();
      branch.store(leaf, std::memory_order_release);
    }
    leaf->slots[serial & kLeafMask].store(value, std::memory_order_release);
  }

  // Readers find nothing under `serial` from now on. Caller holds the writers' lock.
  void withdraw(std::uint32_t serial) {
    if (find(serial) != nullptr) publish(serial, nullptr);
  }

 private:
  // 11 + 11 + 10 bits cover every 32-bit serial; the nodes of a few thousand serials take a few
  // KiB, and the top level 16 KiB.
  static constexpr unsigned kLeafBits = 10;
  static constexpr unsigned kMiddleBits = 11;
  static constexpr unsigned kTopShift = kLeafBits + kMiddleBits;
  static constexpr std::uint32_t kLeafMask = (1u << kLeafBits) - 1;
  static constexpr std::uint32_t kMiddleMask = (1u << kMiddleBits) - 1;

  struct Leaf {
    std::atomic<T*> slots[1u << kLeafBits]{};
  };
  struct Middle {
    std::atomic<Leaf*> leaves[1u << kMiddleBits]{};
  };
  std::atomic<Middle*> top_[1u << (32 - kTopShift)]{};
};

}  // namespace nimbsupport
