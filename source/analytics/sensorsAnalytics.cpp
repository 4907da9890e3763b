/*
 * Forwards track events to the process-wide client and drains its record queue; both return at
 * once while client is null.
 */
#include "sensorsAnalytics.h"

#include <mutex>

#include "analyticsClient.h"

namespace sensors_analytics {

AnalyticsClient* client = nullptr;

void track(const std::string& eventName, const PropertiesNode& properties) {
  if (client == nullptr) return;
  addEvent(*client, "track", eventName, properties, client->distinctId, "");
}

bool flush() {
  if (client == nullptr || client->queue == nullptr) return false;
  AnalyticsRecordQueue& queue = *client->queue;
  loadStoredRecords(queue);
  for (;;) {
    {
      std::lock_guard lock(queue.queueLock);
      // The lock covers only the emptiness check and is released before flushRecords runs.
      if (queue.records.empty()) return true;
    }
    if (!flushRecords(queue, 30, false)) return false;
  }
}

}  // namespace sensors_analytics
