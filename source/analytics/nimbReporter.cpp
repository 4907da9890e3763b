/*
 * Implements the two usage reporters, each sending its event from its destructor through a guard
 * that logs instead of throwing, and collects the GA properties every event shares. A GA report
 * merges CommonReportProperties into the reporter's own, stages each pair in the GA pending store
 * under "S_<name>", then reports that name so the store hands the pairs over.
 * initCommonReportProperties has to run before the first GA report, or events go out without the
 * common properties.
 */
#include "nimbReporter.h"

#include <fmt/format.h>

#include <utility>

#include "failureBoundary.h"
#include "gaBridge.h"
#include "nimbLog.h"
#include "plugInIdentity.h"
#include "rendererQueries.h"
#include "rhinoSdk.h"
#include "sensorsAnalytics.h"
#include "textConvert.h"
#include "uiThread.h"

// Filled by initCommonReportProperties and read by every NimbReporterGA::report.
std::unordered_map<std::string, std::string> CommonReportProperties;

namespace {

// A report runs inside a destructor, where nothing may escape: the event is dropped and the
// reason logged.
template <typename Send>
void sendQuietly(const NimbReporterBase& reporter, const std::string& prefix, Send&& send) noexcept {
  // The message, passed with warn level, names the full event, e.g. prefix "S_" and name "Open"
  // give "Usage event S_Open was not sent".
  runGuarded(fmt::format("Usage event {}{} was not sent", prefix, reporter.eventName), std::forward<Send>(send),
             spdlog::level::warn);
}

}  // namespace

NimbReporterGA::~NimbReporterGA() {
  if (!armed) return;
  // At this point the dynamic type is NimbReporterGA, so the slot runs this class's report.
  sendQuietly(*this, prefix, [this] { report(); });
}

void NimbReporterGA::addProperty(const std::string& key, const std::string& value) { properties.emplace(key, value); }

void NimbReporterGA::addListProperty(const std::string& key, const std::vector<std::string>& items) {
  addProperty(key, fmt::format("[{}]", fmt::join(items, ",")));
}

void NimbReporterGA::report() {
  requireUiThread(UiOperation::reporterSend);
  // emplace keeps the reporter's own value wherever a common key is already set.
  for (const auto& [key, value] : CommonReportProperties) properties.emplace(key, value);
  const std::string fullName = prefix + eventName;
  for (const auto& [key, value] : properties) gaSetEventParam(fullName.c_str(), key.c_str(), value.c_str());
  gaReportEvent(fullName.c_str(), false);
}

NimbReporterSensor::~NimbReporterSensor() {
  if (!armed) return;
  // Not through the virtual slot: this is the Sensors half's own send.
  sendQuietly(*this, prefix, [this] { NimbReporterSensor::report(); });
}

void NimbReporterSensor::report() {
  sensors_analytics::track(prefix + eventName, properties);
  sensors_analytics::flush();
}

void fillCommonReportProperties(NimbReporterGA& reporter) {
  reporter.addProperty("dcc_version",
                       fmt::format("{}_{}", "rhino", wideToUtf8(RhinoVersion::VersionQuartetString().str())));
  reporter.addProperty("platform_type", "synclive");
  reporter.addProperty("if_live", fmt::format("{}", true));
  reporter.addProperty("cid", rendererClientId());
  reporter.addProperty("env", "GLOBAL");
  reporter.addProperty("sync_version", kPlugInVersion);
}

void initCommonReportProperties() {
  // Disarmed before destruction so the collector sends nothing; its empty name is never reported.
  NimbReporterGA collector("");
  fillCommonReportProperties(collector);
  collector.armed = false;
  CommonReportProperties = collector.properties;
}
