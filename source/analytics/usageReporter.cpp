/*
 * Each add method writes the key to both halves in turn, GA first. The 32-bit values widen to 64
 * bits without loss, so an unsigned 4294967295 reaches Sensors as 4294967295, not as -1.
 */
#include "usageReporter.h"

#include <fmt/format.h>

void UsageReporter::addUIntProperty(const std::string& key, std::uint32_t value) {
  ga.addProperty(key, fmt::format("{}", value));
  sensor.properties.setInt64(key, static_cast<std::int64_t>(value));
}

void UsageReporter::addIntProperty(const std::string& key, std::int32_t value) {
  ga.addProperty(key, fmt::format("{}", value));
  sensor.properties.setInt64(key, static_cast<std::int64_t>(value));
}

void UsageReporter::addInt64Property(const std::string& key, std::int64_t value) {
  ga.addProperty(key, fmt::format("{}", value));
  sensor.properties.setInt64(key, value);
}
