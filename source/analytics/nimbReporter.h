// Usage reporters. A reporter is built on the stack with an event name, given properties, and
// sends its event when it goes out of scope: nothing is sent before, and at most once. The
// caller learns nothing of the outcome; a reporter's destruction never throws.
//
// Threads: reporters and the common properties are used on the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "objectNode.h"

class NimbReporterBase {
 public:
  explicit NimbReporterBase(std::string name) : eventName(std::move(name)) {}
  NimbReporterBase(const NimbReporterBase&) = delete;
  NimbReporterBase& operator=(const NimbReporterBase&) = delete;
  virtual ~NimbReporterBase() = default;

  // Sends the event now; may throw (the destructors catch).
  virtual void report() = 0;

  bool armed = true;      // the event is sent when the reporter is destroyed
  std::string eventName;  // without the "S_" prefix
};

// The GA channel (statlib). Values are texts; the first value given for a key stays.
class NimbReporterGA : public NimbReporterBase {
 public:
  explicit NimbReporterGA(std::string name) : NimbReporterBase(std::move(name)) {}
  ~NimbReporterGA() override;

  // Adds the key unless it is there already.
  void addProperty(const std::string& key, const std::string& value);
  // "[a,b]": the items joined by ",", neither quoted nor escaped; no items gives "[]".
  void addListProperty(const std::string& key, const std::vector<std::string>& items);

  // Adds the common properties (keeping keys already set), then hands every property and the
  // event "S_<name>" to statlib.
  void report() override;

  std::unordered_map<std::string, std::string> properties;
  std::string prefix = "S_";
};

// The Sensors Analytics channel: a typed bag, where a later value replaces an earlier one.
// No Sensors Analytics client exists in this plug-in, so the bag is filled and sending has no
// effect.
class NimbReporterSensor : public NimbReporterBase {
 public:
  explicit NimbReporterSensor(std::string name) : NimbReporterBase(std::move(name)) {}
  ~NimbReporterSensor() override;

  void report() override;

  sensors_analytics::PropertiesNode properties;
  std::string prefix = "S_";
};

// Properties that every GA event carries, collected once at start-up and only read afterwards.
extern std::unordered_map<std::string, std::string> CommonReportProperties;

// Inserts the six common properties into the reporter's properties.
void fillCommonReportProperties(NimbReporterGA& reporter);
// Collects the common properties into CommonReportProperties (start-up, after initGa).
void initCommonReportProperties();
