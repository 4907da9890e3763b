/*
 * Builds event records and keeps their JSON texts in a bounded queue. addEvent checks the event
 * and its properties, merges super properties with the event's own, lifts $time and $project out
 * into top-level fields and hands the record to addRecord, which serialises it with
 * writeObjectJson and appends it. flushRecords first lets loadStoredRecords refill the queue from
 * the storage file, then takes a batch from the front under the queue lock, sends it with that
 * lock released and, on failure, returns what fits to the front. Diagnostics go to std::cerr, or
 * to std::cout when verbose.
 */
#include "analyticsClient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <vector>

#include "localTime.h"

namespace sensors_analytics {

using utils::ObjectNode;
using utils::PropertyValue;

const std::string kIdentityLoginId = "$identity_login_id";
const std::string kIdentityAnonymousId = "$identity_anonymous_id";
const std::string kIdentityDistinctId = "$identity_distinct_id";

namespace {

bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool nameCharactersValid(const std::string& name) {
  if (name.empty()) return false;
  // Only ASCII letters pass, so any byte of a multi-byte UTF-8 character fails the rule.
  if (!isLetter(name[0]) && name[0] != '_' && name[0] != '$') return false;
  for (std::size_t i = 1; i < name.size(); ++i) {
    char c = name[i];
    if (!isLetter(c) && !isDigit(c) && c != '_' && c != '$') return false;
  }
  return true;
}

bool nameLengthValid(const std::string& name) { return !name.empty() && name.size() <= 100; }

// Writes "The <label> ..." for a name that breaks the length or the character rule.
void reportBadName(const char* label, const std::string& name) {
  // The length rule is checked first, so an empty or 101-character name gets the length message
  // even when its characters are also bad.
  if (!nameLengthValid(name)) {
    std::cerr << "The " << label << " is empty or too long, max length is 100";
  } else {
    std::cerr << "The " << label << " need to be a valid variable name.";
  }
}

PropertyValue textValue(const std::string& text) {
  PropertyValue v;
  v.kind = PropertyValue::kString;
  v.text = text;
  return v;
}

PropertyValue intValue(std::int64_t n) {
  PropertyValue v;
  v.kind = PropertyValue::kInt;
  v.integer = n;
  return v;
}

void writeText(std::string& out, const std::string& text) {
  out += '"';
  for (unsigned char c : text) {
    switch (c) {
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

// Keeps the trailing count digits of n's decimal text: lastDigits(1456, 3) is "456", and a text no
// longer than count comes back whole.
std::string lastDigits(std::int64_t n, std::size_t count) {
  std::string s = std::to_string(n);
  return s.size() <= count ? s : s.substr(s.size() - count);
}

}  // namespace

bool isValidVariableName(const std::string& name) { return nameLengthValid(name) && nameCharactersValid(name); }

bool validateProperties(const ObjectNode& properties) {
  for (const auto& [key, value] : properties.entries()) {
    if (!isValidVariableName(key)) {
      reportBadName("Property Key", key);
      return false;
    }
    if (key == "$time" && value.kind != PropertyValue::kDateTime) {
      std::cerr << "The property '$time' should be DateTime type.";
      return false;
    }
    if (key == "$project" && value.kind != PropertyValue::kString) {
      std::cerr << "The property '$project' should be String type.";
      return false;
    }
  }
  return true;
}

void mergeProperties(const ObjectNode& from, ObjectNode& into) {
  for (const auto& [key, value] : from.entries()) into.setValue(key, value);
}

bool addEvent(AnalyticsClient& client, const std::string& type, const std::string& eventName,
              const ObjectNode& properties, const std::string& distinctId, const std::string& originalId) {
  if (!validateProperties(properties)) return false;
  if (type == "track" && !isValidVariableName(eventName)) {
    reportBadName("Event Name", eventName);
    return false;
  }
  if (type == "track_signup") {
    if (originalId.empty()) {
      std::cerr << "The Original ID is empty." << std::endl;
      return false;
    }
    if (originalId.size() > 255) {
      std::cerr << "The Original ID is too long, max length is 255." << std::endl;
      return false;
    }
  }

  ObjectNode merged;
  // Any type containing "track", not only the two checked above, gets the super properties;
  // merging them first lets the event's own properties replace equal keys.
  if (type.find("track") != std::string::npos && client.superProperties) {
    mergeProperties(*client.superProperties, merged);
  }
  mergeProperties(properties, merged);

  std::int64_t time = 0;
  if (const PropertyValue* t = merged.find("$time"); t != nullptr) {
    // $time holds whole seconds in integer and a milliseconds part, so 1700000000 seconds and 250
    // ms give 1700000000250. It and $project are removed so they appear only as the top-level time
    // and project fields.
    time = t->integer * 1000 + t->milliseconds;
    merged.erase("$time");
  } else {
    time = nowMillis();
  }
  std::string project;
  if (const PropertyValue* p = merged.find("$project"); p != nullptr) {
    project = p->text;
    merged.erase("$project");
  }
  if (client.loginId) merged.setBool("$is_login_id", true);

  ObjectNode record;
  record.setValue("_track_id", intValue(makeTrackId()));
  record.setValue("distinct_id", textValue(distinctId));
  // Only the two event types carry an event field; every other type is written without one.
  if (type == "track" || type == "track_signup") record.setValue("event", textValue(eventName));
  if (!client.identities.empty()) {
    ObjectNode identities;
    for (const auto& [key, value] : client.identities) identities.setValue(key, textValue(value));
    record.setObject("identities", identities);
  }
  ObjectNode lib;
  lib.setValue("$lib", textValue("cpp"));
  lib.setValue("$lib_method", textValue("code"));
  lib.setValue("$lib_version", textValue("1.1.0"));
  record.setObject("lib", lib);
  if (type == "track_signup") record.setValue("original_id", textValue(originalId));
  if (!project.empty()) record.setValue("project", textValue(project));
  record.setObject("properties", merged);
  record.setValue("time", intValue(time));
  record.setValue("type", textValue(type));

  // Without a queue the record is built and discarded, yet the call still reports success.
  if (client.queue != nullptr) addRecord(*client.queue, record);
  return true;
}

std::int64_t nowMillis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t makeTrackId() {
  // The C library's generator, never seeded here: the id only has to differ between records
  // sent in the same millisecond most of the time.
  std::string digits =
      lastDigits(std::rand() % 99 + 100, 2) + lastDigits(std::rand() % 999 + 1000, 3) + lastDigits(nowMillis(), 4);
  // rand() % 99 + 100 lies in 100..198 and rand() % 999 + 1000 in 1000..1998, so the pieces have
  // 2, 3 and 4 digits: 137, 1456 and a clock ending in 8765 give "374568765". A leading zero, as
  // in "05...", is lost by stoll, so the id has at most 9 digits.
  return std::stoll(digits);
}

void writeObjectJson(std::string& out, const ObjectNode& object) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : object.entries()) {
    // Entries without a value are skipped; first tracks whether a comma is due, so a skipped first
    // entry leaves no leading comma.
    if (value.kind == PropertyValue::kNone) continue;
    if (!first) out += ',';
    first = false;
    writeText(out, key);
    out += ':';
    writeValueJson(out, value);
  }
  out += '}';
}

void writeValueJson(std::string& out, const PropertyValue& value) {
  switch (value.kind) {
    case PropertyValue::kNumber: {
      std::ostringstream s;
      // The classic locale keeps a '.' decimal point and no digit grouping whatever the global
      // locale is; 15 significant digits print 0.1 as 0.1 rather than its binary expansion.
      s.imbue(std::locale::classic());
      s.precision(15);
      s << value.number;
      out += s.str();
      break;
    }
    case PropertyValue::kInt:
      out += std::to_string(value.integer);
      break;
    case PropertyValue::kString:
      writeText(out, value.text);
      break;
    case PropertyValue::kList: {
      out += '[';
      for (std::size_t i = 0; i < value.list.size(); ++i) {
        if (i > 0) out += ',';
        writeText(out, value.list[i]);
      }
      out += ']';
      break;
    }
    case PropertyValue::kDateTime: {
      // A moment Windows cannot express (before 1601 or after 30827) has every calendar field 0.
      SYSTEMTIME local{};
      // The printed milliseconds come from the value itself, not from the SYSTEMTIME that
      // localSystemTime fills.
      localSystemTime(value.integer, local);
      char buf[64];
      std::snprintf(buf, sizeof buf, "\"%04d-%02d-%02d %02d:%02d:%02d.%03d\"", local.wYear, local.wMonth, local.wDay,
                    local.wHour, local.wMinute, local.wSecond, value.milliseconds);
      out += buf;
      break;
    }
    case PropertyValue::kBool:
      out += value.boolean ? "true" : "false";
      break;
    case PropertyValue::kObject:
      if (value.object) {
        writeObjectJson(out, *value.object);
      } else {
        out += "{}";
      }
      break;
    default:
      break;
  }
}

void addRecord(AnalyticsRecordQueue& queue, const ObjectNode& record) {
  std::string text;
  writeObjectJson(text, record);
  // The text is built before the lock is taken, so serialising does not hold up other threads.
  if (queue.verbose) std::cout << "add record:" << text << std::endl;
  bool dropped = false;
  {
    std::lock_guard lock(queue.queueLock);
    queue.records.push_back(std::move(text));
    // A negative maximum counts as 0, which drops every record as soon as it is added; with
    // maximum 3 and three queued, a fourth pushes out the oldest.
    if (queue.records.size() > static_cast<std::size_t>(std::max(queue.maximum, 0))) {
      queue.records.pop_front();
      dropped = true;
    }
  }
  if (dropped && queue.verbose) std::cout << "record is full, delete record" << std::endl;
}

void loadStoredRecords(AnalyticsRecordQueue& queue) {
  std::lock_guard lock(queue.queueLock);
  // Storage file reading and truncation happen with the queue lock held, so addRecord waits until
  // the read-back ends.
  if (!queue.readBackOnce && !queue.readBackAlways) return;
  if (!queue.storageFile.empty()) {
    const std::filesystem::path path(queue.storageFile);
    const std::size_t maximum = static_cast<std::size_t>(std::max(queue.maximum, 0));
    if (queue.records.size() < maximum) {
      std::vector<std::string> lines;
      std::ifstream in(path, std::ios::binary);
      std::string line;
      while (std::getline(in, line)) {
        // Files written on Windows end their lines with CR LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only lines that look like one JSON object are kept; blank or partial lines are skipped.
        if (!line.empty() && line.front() == '{' && line.back() == '}') lines.push_back(std::move(line));
      }
      const std::size_t room = maximum - queue.records.size();
      const std::size_t from = lines.size() > room ? lines.size() - room : 0;
      queue.records.insert(queue.records.begin(), lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
    }
    // The file is emptied whether or not its lines were read: a queue already at its maximum skips
    // the read and still truncates it.
    std::ofstream truncate(path, std::ios::binary | std::ios::trunc);
  }
  // The one-time flag clears even when there is no storage file.
  queue.readBackOnce = false;
}

bool flushRecords(AnalyticsRecordQueue& queue, int maxCount, bool dropFailed) {
  loadStoredRecords(queue);
  // One batch per queue is in flight at a time; adds are not blocked because the queue lock is
  // released before sending.
  std::lock_guard flushGuard(queue.flushLock);
  std::vector<std::string> batch;
  {
    std::lock_guard lock(queue.queueLock);
    // A maxCount of 0 or below takes nothing, and the call then returns true.
    const std::size_t n = std::min(queue.records.size(), static_cast<std::size_t>(std::max(maxCount, 0)));
    batch.assign(std::make_move_iterator(queue.records.begin()),
                 std::make_move_iterator(queue.records.begin() + static_cast<std::ptrdiff_t>(n)));
    queue.records.erase(queue.records.begin(), queue.records.begin() + static_cast<std::ptrdiff_t>(n));
  }
  if (batch.empty()) return true;

  bool result = false;
  try {
    std::string text = "[";
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (i > 0) text += ',';
      text += batch[i];
    }
    text += ']';
    if (queue.verbose) std::cout << "flush record : " << text << std::endl;
    std::map<std::string, std::string> headers;
    if (!queue.cookie.empty()) headers["Cookie"] = queue.cookie;
    result = sendRecords(queue.serverUrl, text, headers, queue.certificateAuthorityFile);
  } catch (const std::exception& e) {
    std::cerr << "Exception when flush failed: (" << e.what() << ") " << std::endl;
  } catch (...) {
  }

  if (!result && !dropFailed) {
    std::lock_guard lock(queue.queueLock);
    const std::size_t maximum = static_cast<std::size_t>(std::max(queue.maximum, 0));
    // Records added while the batch was out keep their place: maximum 10, 8 queued and a batch of
    // 5 give room 2, so the batch's last two records return to the front and its first three are
    // dropped.
    const std::size_t room = maximum > queue.records.size() ? maximum - queue.records.size() : 0;
    const std::size_t keep = std::min(room, batch.size());
    queue.records.insert(queue.records.begin(),
                         std::make_move_iterator(batch.end() - static_cast<std::ptrdiff_t>(keep)),
                         std::make_move_iterator(batch.end()));
  }
  return result;
}

}  // namespace sensors_analytics
