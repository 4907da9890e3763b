// The Sensors Analytics client behind the entry points of sensorsAnalytics.h: event records
// built from a property bag, checked, and kept as JSON texts in a bounded queue that a storage
// file can refill. No client is created in this plug-in, so none of this runs in it; it is
// complete so that a client can be given one day without touching the reporters.
//
// Threads: a queue may be used from several threads. Its queue lock guards the records; its
// flush lock lets one batch of that queue be sent at a time. addRecord and loadStoredRecords
// take only the queue lock, so events can be added while a batch is out. A client's other
// fields are read only.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "objectNode.h"

namespace sensors_analytics {

struct AnalyticsRecordQueue {
  std::string cookie;    // sent as the "Cookie" header when not empty
  bool verbose = false;  // echoes records to std::cout
  std::mutex queueLock;
  std::mutex flushLock;
  std::deque<std::string> records;  // oldest at the front
  std::wstring storageFile;
  int maximum = 0;  // the most records the queue holds
  // The storage file is read back while either flag is set; a read-back clears the first.
  bool readBackOnce = false;
  bool readBackAlways = false;
  std::string serverUrl;  // owned: the queue may outlive whoever configured it; https only
  // The PEM file of the authorities the server's certificate must chain to; empty for the
  // system's trusted authorities.
  std::string certificateAuthorityFile;
};

struct AnalyticsClient {
  std::unique_ptr<utils::ObjectNode> superProperties;  // added to every tracked event; may be null
  std::map<std::string, std::string> identities;
  std::string distinctId;
  bool loginId = false;
  AnalyticsRecordQueue* queue = nullptr;
};

extern const std::string kIdentityLoginId;      // "$identity_login_id"
extern const std::string kIdentityAnonymousId;  // "$identity_anonymous_id"
extern const std::string kIdentityDistinctId;   // "$identity_distinct_id"

// 1 to 100 characters; the first a letter, "_" or "$", the others letters, digits, "_" or "$".
bool isValidVariableName(const std::string& name);
// Checks keys by the name rule, "$time" for a date-time and "$project" for a text; the first
// failure writes its message to std::cerr and gives false.
bool validateProperties(const utils::ObjectNode& properties);
// Copies every entry of from into into, replacing equal keys.
void mergeProperties(const utils::ObjectNode& from, utils::ObjectNode& into);

// Validates, builds the record and queues it; false (nothing queued) when a check fails.
// Types: "track" (the event name must keep the name rule) and "track_signup" (the original id
// must have 1 to 255 characters).
bool addEvent(AnalyticsClient& client, const std::string& type, const std::string& eventName,
              const utils::ObjectNode& properties, const std::string& distinctId, const std::string& originalId);

std::int64_t nowMillis();  // milliseconds since 1970-01-01 UTC
std::int64_t makeTrackId();

// JSON text of a bag (keys in byte-wise order) and of one value. Keys and texts are escaped,
// control bytes without a short escape as \u00XX, so the text is always valid JSON.
void writeObjectJson(std::string& out, const utils::ObjectNode& object);
void writeValueJson(std::string& out, const utils::PropertyValue& value);

// Appends the record's text; a queue above its maximum drops its oldest record.
void addRecord(AnalyticsRecordQueue& queue, const utils::ObjectNode& record);
// Refills the queue from the storage file (newest lines that fit, at the front, in file order)
// and empties the file, while a read-back flag is set.
void loadStoredRecords(AnalyticsRecordQueue& queue);
// Sends one batch of at most maxCount records from the front. A failed batch goes back to the
// front, as far as there is room, unless dropFailed. True when the batch was sent or there was
// nothing to send.
bool flushRecords(AnalyticsRecordQueue& queue, int maxCount, bool dropFailed);
// Uploads one batch ("[r1,r2,...]") to the server as a form POST with a 3-second limit; true
// when the server answers 200. Anything else, a server address that is not https included,
// writes "SensorsAnalytics SDK send failed: " and the reason to std::cerr and gives false.
bool sendRecords(const std::string& serverUrl, const std::string& batch,
                 const std::map<std::string, std::string>& headers, const std::string& authorityFile = {});

}  // namespace sensors_analytics
