// The id index of the push (UuidFlatMap): whatever the sequence of insertions and erasures, it
// answers as an ordinary map does, also when entries crowd into runs that wrap around its array.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "nimbUuidLess.h"

namespace {

ON_UUID idFrom(std::uint64_t high, std::uint64_t low) {
  ON_UUID id;
  std::memcpy(&id, &high, 8);
  std::memcpy(reinterpret_cast<char*>(&id) + 8, &low, 8);
  return id;
}

TEST(UuidFlatMap, AnswersAsAMapThroughInsertionsAndErasures) {
  struct Case {
    const char* name;
    std::size_t keys;     // distinct ids drawn from
    std::size_t reserve;  // entries reserved before the first insertion
    bool sequential;      // ids made by counting (hand-made ids) rather than at random
  };
  const Case cases[] = {
      {"few keys, small array: long runs that wrap around", 12, 0, false},
      {"many keys, grown on the way", 3000, 0, false},
      {"reserved up front", 3000, 3000, false},
      {"counted ids", 500, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937_64 random(42);
    std::vector<ON_UUID> keys;
    for (std::size_t i = 0; i < c.keys; ++i) keys.push_back(c.sequential ? idFrom(i, 0) : idFrom(random(), random()));
    UuidFlatMap<int> index;
    index.reserve(c.reserve);
    std::map<ON_UUID, int, NimbUuidLess> expected;
    for (int step = 0; step < 20000; ++step) {
      const ON_UUID& key = keys[random() % keys.size()];
      switch (random() % 3) {
        case 0: {
          const auto [value, isNew] = index.try_emplace(key, step);
          const auto [entry, expectedNew] = expected.try_emplace(key, step);
          ASSERT_EQ(isNew, expectedNew);
          ASSERT_EQ(*value, entry->second);
          break;
        }
        case 1:
          ASSERT_EQ(index.erase(key), expected.erase(key) == 1);
          break;
        default: {
          const int* value = index.find(key);
          auto entry = expected.find(key);
          ASSERT_EQ(value != nullptr, entry != expected.end());
          if (value != nullptr) {
            ASSERT_EQ(*value, entry->second);
          }
        }
      }
      ASSERT_EQ(index.size(), expected.size());
    }
    // Every key still there is found with its value, and no other.
    for (const ON_UUID& key : keys) {
      const int* value = index.find(key);
      auto entry = expected.find(key);
      ASSERT_EQ(value != nullptr, entry != expected.end());
      if (value != nullptr) {
        EXPECT_EQ(*value, entry->second);
      }
    }
  }
}

}  // namespace
