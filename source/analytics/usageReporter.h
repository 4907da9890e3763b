// The reporter pair: most usage events go out on both channels at once. Destruction sends the
// Sensors Analytics half first and the GA half second (members are destroyed in reverse order).
// User-interface thread only.
#pragma once

#include <cstdint>
#include <string>

#include "nimbReporter.h"

struct UsageReporter {
  explicit UsageReporter(const std::string& eventName) : ga(eventName), sensor(eventName) {}

  // The value on both halves: decimal text on GA, a 64-bit integer on Sensors.
  void addUIntProperty(const std::string& key, std::uint32_t value);
  void addIntProperty(const std::string& key, std::int32_t value);
  void addInt64Property(const std::string& key, std::int64_t value);

  NimbReporterGA ga;
  NimbReporterSensor sensor;
};
