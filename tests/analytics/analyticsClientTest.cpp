// The dormant Sensors Analytics client, given a client by the test: the event record's text,
// the checks that refuse an event, and the bounded queue with its storage file.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <nlohmann/json.hpp>

#include "analyticsClient.h"
#include "scopedTimeZone.h"
#include "sensorsAnalytics.h"
#include "statlibRecord.h"

using namespace sensors_analytics;
using sensors_analytics::utils::ObjectNode;
using sensors_analytics::utils::PropertyValue;

namespace {

// Each test gets a fresh queue capped at 10 records and a client with distinct id "d" that writes
// into it.
class ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    queue.maximum = 10;
    client.queue = &queue;
    client.distinctId = "d";
  }
  AnalyticsRecordQueue queue;
  AnalyticsClient client;
};

// A DateTime value holds whole seconds since the epoch and its milliseconds apart.
PropertyValue dateTime(std::int64_t seconds, int millis) {
  PropertyValue v;
  v.kind = PropertyValue::kDateTime;
  v.integer = seconds;
  v.milliseconds = millis;
  return v;
}

// Super property "a" is overridden by the event's own "a"; "$time" and "$project" leave the
// properties and become "time" and "project"; loginId adds "$is_login_id".
TEST_F(ClientTest, RecordHoldsMergedPropertiesInKeyOrder) {
  client.identities[kIdentityLoginId] = "u";
  client.superProperties = std::make_unique<ObjectNode>();
  client.superProperties->setString("sp", "x");
  client.superProperties->setString("a", "from super");
  client.loginId = true;

  PropertiesNode props;
  props.setValue("$time", dateTime(1700000000, 123));
  props.setString("$project", "p");
  props.setInt64("a", 1);
  props.setList("l", {"q\"uote", "tab\t", "bell\x07"});
  ASSERT_TRUE(addEvent(client, "track", "S_evt", props, "d", ""));

  ASSERT_EQ(queue.records.size(), 1u);
  const std::string& text = queue.records.front();
  EXPECT_EQ(text.rfind("{\"_track_id\":", 0), 0u);
  // Keys come out sorted, and time is seconds times 1000 plus milliseconds: 1700000000 and 123
  // give 1700000000123.
  EXPECT_NE(text.find(R"("distinct_id":"d","event":"S_evt","identities":{"$identity_login_id":"u"},)"
                      R"("lib":{"$lib":"cpp","$lib_method":"code","$lib_version":"1.1.0"},"project":"p",)"
                      R"("properties":{"$is_login_id":true,"a":1,"l":["q\"uote","tab\t","bell\u0007"],"sp":"x"},)"
                      R"("time":1700000000123,"type":"track"})"),
            std::string::npos)
      << text;
  auto parsed = nlohmann::json::parse(text);  // valid JSON, control bytes included
  EXPECT_EQ(parsed["properties"]["l"][2], "bell\x07");
  // The track id never exceeds nine digits.
  EXPECT_LE(parsed["_track_id"].get<std::int64_t>(), 999999999);
}

// A date-time property is written as the user's local calendar time with its milliseconds: the
// zone's offset and its daylight saving rule of that date (not of today), days that roll over,
// times before 1970 and leap days. A moment Windows cannot express, before 1601 or after 30827, has
// every calendar field 0.
TEST(DateTimeProperty, IsWrittenInTheLocalZoneOfItsDate) {
  struct Case {
    const char* zone;
    std::int64_t seconds;
    int millis;
    const char* text;
  };
  // The 1710053999 and 1710054000 rows are a second apart but an hour apart on the clock: the
  // skipped hour when daylight saving starts; the 3:30 zone checks a half-hour offset; one second
  // before the 1601 row gives zero fields but keeps its milliseconds.
  const Case cases[] = {
      {"UTC0", 1700000000, 123, "2023-11-14 22:13:20.123"},
      {"CST-8", 1700000000, 5, "2023-11-15 06:13:20.005"},
      {"EST5EDT,M3.2.0,M11.1.0", 1700000000, 0, "2023-11-14 17:13:20.000"},
      {"EST5EDT,M3.2.0,M11.1.0", 1688000000, 999, "2023-06-28 20:53:20.999"},
      {"EST5EDT,M3.2.0,M11.1.0", 1710053999, 0, "2024-03-10 01:59:59.000"},
      {"EST5EDT,M3.2.0,M11.1.0", 1710054000, 0, "2024-03-10 03:00:00.000"},
      {"NST3:30NDT,M3.2.0,M11.1.0", 1700000000, 250, "2023-11-14 18:43:20.250"},
      {"UTC0", -1, 0, "1969-12-31 23:59:59.000"},
      {"CST-8", -2208988800, 0, "1900-01-01 08:00:00.000"},
      {"UTC0", 951782400, 42, "2000-02-29 00:00:00.042"},
      {"UTC0", -11644473600, 0, "1601-01-01 00:00:00.000"},
      {"UTC0", -11644473601, 7, "0000-00-00 00:00:00.007"},
      {"UTC0", 910692730085, 0, "0000-00-00 00:00:00.000"},
      {"UTC0", INT64_MIN, 0, "0000-00-00 00:00:00.000"},
      {"UTC0", INT64_MAX, 0, "0000-00-00 00:00:00.000"},
  };
  for (const Case& c : cases) {
    // Scoped to the loop body, so each case runs under its own zone only.
    const nimbtest::ScopedTimeZone zone(c.zone);
    std::string text;
    writeValueJson(text, dateTime(c.seconds, c.millis));
    EXPECT_EQ(text, std::string("\"") + c.text + "\"") << c.zone << " " << c.seconds;
  }
}

// Here the checks that refuse property keys are bypassed, so only escaping keeps the record
// parseable.
TEST_F(ClientTest, KeysThatNoCheckCoversAreEscapedToo) {
  // Identities and super-properties are taken as configured, unchecked: their keys may hold
  // quotes and control bytes, and the record must stay valid JSON.
  client.identities["we\"ird\x01"] = "v\\";
  client.superProperties = std::make_unique<ObjectNode>();
  client.superProperties->setString("line\nbreak", "x");
  ASSERT_TRUE(addEvent(client, "track", "e", PropertiesNode(), "d", ""));
  ASSERT_EQ(queue.records.size(), 1u);
  const std::string& text = queue.records.front();
  EXPECT_NE(text.find(R"("identities":{"we\"ird\u0001":"v\\"})"), std::string::npos) << text;
  auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed["identities"]["we\"ird\x01"], "v\\");
  EXPECT_EQ(parsed["properties"]["line\nbreak"], "x");
}

// A row: its name, the event name, a function that fills the properties and the exact stderr text
// expected, with no line end.
struct RefusalCase {
  const char* name;
  std::string eventName;
  void (*fill)(PropertiesNode&);
  std::string message;
};

// Test names and failure messages show the row name, not the bytes of the row.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusedEventTable : public ClientTest, public testing::WithParamInterface<RefusalCase> {};

// For each row the event is refused, stderr holds exactly the row's message and the queue stays
// empty.
TEST_P(RefusedEventTable, WritesItsMessageAndQueuesNothing) {
  PropertiesNode props;
  GetParam().fill(props);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(addEvent(client, "track", GetParam().eventName, props, "d", ""));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().message);
  EXPECT_TRUE(queue.records.empty());
}

// The last argument names each instance after its row, so a failure shows "KeyTooLong" rather than
// an index.
INSTANTIATE_TEST_SUITE_P(
    Checks, RefusedEventTable,
    testing::Values(RefusalCase{"KeyStartsWithDigit", "e", [](PropertiesNode& p) { p.setInt64("1abc", 1); },
                                "The Property Key need to be a valid variable name."},
                    RefusalCase{"KeyTooLong", "e", [](PropertiesNode& p) { p.setInt64(std::string(101, 'k'), 1); },
                                "The Property Key is empty or too long, max length is 100"},
                    RefusalCase{"TimeNotDateTime", "e", [](PropertiesNode& p) { p.setInt64("$time", 1); },
                                "The property '$time' should be DateTime type."},
                    RefusalCase{"ProjectNotText", "e", [](PropertiesNode& p) { p.setInt64("$project", 1); },
                                "The property '$project' should be String type."},
                    RefusalCase{"EventNameTooLong", std::string(101, 'e'), [](PropertiesNode&) {},
                                "The Event Name is empty or too long, max length is 100"},
                    RefusalCase{"EventNameWithDash", "S-export", [](PropertiesNode&) {},
                                "The Event Name need to be a valid variable name."}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A sign-up event without an Original ID, or with one over 255 characters, is refused with its
// message (and a line end) and nothing is queued.
TEST_F(ClientTest, SignupRefusesAMissingOrOverlongOriginalId) {
  // Unlike the name and key checks, these messages end in a line end; the cases are empty and 256
  // characters, just over the limit.
  const struct {
    std::string originalId;
    std::string message;
  } cases[] = {{"", "The Original ID is empty.\n"},
               {std::string(256, 'o'), "The Original ID is too long, max length is 255.\n"}};
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(addEvent(client, "track_signup", "e", PropertiesNode(), "d", c.originalId));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_TRUE(queue.records.empty());
  }
}

// A sign-up event takes an Original ID of up to 255 characters and carries it in its record; its
// event name is not held to the name rule.
TEST_F(ClientTest, SignupCarriesAnOriginalIdOfUpTo255Characters) {
  // Exactly at the 255 limit; "S-signup" holds a dash, which the "S-export" row shows is refused
  // for a plain track.
  const std::string longest(255, 'o');
  testing::internal::CaptureStderr();
  ASSERT_TRUE(addEvent(client, "track_signup", "S-signup", PropertiesNode(), "d", longest));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(queue.records.size(), 1u);
  const auto record = nlohmann::json::parse(queue.records.front());
  EXPECT_EQ(record["original_id"], longest);
  EXPECT_EQ(record["event"], "S-signup");
  EXPECT_EQ(record["type"], "track_signup");
}

TEST_F(ClientTest, TrackThroughTheEntryPointUsesTheClientsDistinctId) {
  // The global entry point writes through this pointer; it is reset before any ASSERT, because an
  // early return would otherwise leave it pointing at the fixture's client after that client is
  // destroyed.
  sensors_analytics::client = &client;
  client.distinctId = "someone";
  PropertiesNode props;
  props.setBool("b", false);
  track("S_sync_once", props);
  sensors_analytics::client = nullptr;
  ASSERT_EQ(queue.records.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(queue.records.front())["distinct_id"], "someone");
}

TEST_F(ClientTest, AFullQueueDropsItsOldestRecord) {
  queue.maximum = 2;
  queue.verbose = true;
  testing::internal::CaptureStdout();
  // Three records into a queue of two: adding {"i":2} drops {"i":0}, and verbose mode prints each
  // add and the drop.
  for (int i = 0; i < 3; ++i) {
    ObjectNode r;
    r.setInt64("i", i);
    addRecord(queue, r);
  }
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(queue.records, (std::deque<std::string>{"{\"i\":1}", "{\"i\":2}"}));
  EXPECT_NE(out.find("add record:{\"i\":0}\n"), std::string::npos);
  EXPECT_NE(out.find("record is full, delete record\n"), std::string::npos);
}

TEST_F(ClientTest, StoredRecordsRefillTheFrontOnceAndTheFileIsEmptied) {
  nimbtest::TempDir folder;
  auto file = folder.path() / "records.txt";
  // CRLF and LF line ends, a junk line and a blank line; only {"a"}, {"b"} and {"c"} are records.
  std::ofstream(file, std::ios::binary) << "{\"a\"}\r\njunk\n\n{\"b\"}\n{\"c\"}\r\n";
  queue.storageFile = file.wstring();
  queue.maximum = 3;
  queue.readBackOnce = true;
  queue.records.push_back("{\"q\"}");

  // With {"q"} already queued and a cap of 3, only the last two stored records, {"b"} and {"c"},
  // fit, and they go in front of it.
  loadStoredRecords(queue);
  EXPECT_EQ(queue.records, (std::deque<std::string>{"{\"b\"}", "{\"c\"}", "{\"q\"}"}));
  EXPECT_EQ(nimbtest::readFile(file), "");
  EXPECT_FALSE(queue.readBackOnce);

  // The queue now holds two records and the file one more; with readBackOnce cleared the load
  // leaves the count at 2.
  std::ofstream(file, std::ios::binary) << "{\"late\"}\n";
  queue.records.pop_front();
  loadStoredRecords(queue);  // flag cleared: the file is not read again
  EXPECT_EQ(queue.records.size(), 2u);
}

TEST_F(ClientTest, AFailedBatchGoesBackToTheFrontInOrder) {
  for (const char* r : {"{\"1\"}", "{\"2\"}", "{\"3\"}"}) queue.records.push_back(r);
  testing::internal::CaptureStderr();
  // The batch of two fails and is put back at the front in its old order; stderr is captured only
  // to keep the test output quiet.
  EXPECT_FALSE(flushRecords(queue, 2, false));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(queue.records, (std::deque<std::string>{"{\"1\"}", "{\"2\"}", "{\"3\"}"}));

  testing::internal::CaptureStderr();
  EXPECT_FALSE(flushRecords(queue, 2, true));
  testing::internal::GetCapturedStderr();
  // With the last argument true the failed batch is not put back, leaving only the third record.
  EXPECT_EQ(queue.records, (std::deque<std::string>{"{\"3\"}"}));

  queue.records.clear();
  // An empty queue sends no batch and reports success.
  EXPECT_TRUE(flushRecords(queue, 30, false)) << "nothing to send is not a failure";
}

}  // namespace
