// The reporters: what each channel receives, the common properties, and what happens when the
// bridge is missing.
#include <gtest/gtest.h>

#include <memory>

#include "nimbPluginRecorder.h"
#include "nimbReporter.h"
#include "sensorsAnalytics.h"
#include "statlibRecord.h"
#include "usageEvents.h"
#include "usageReporter.h"

using namespace nimbtest;
using sensors_analytics::utils::PropertyValue;

namespace {

// Each test loads the bridge from the program folder, sets the cid to "c1d" and fills
// CommonReportProperties; TearDown clears that global map and the plug-in folder so later tests
// start with neither.
class ReporterTest : public testing::Test {
 protected:
  void SetUp() override {
    useProgramFolderAsPlugInFolder();
    nimbrecorder::reset();
    nimbrecorder::setCid("c1d");
    initCommonReportProperties();
  }
  void TearDown() override {
    CommonReportProperties.clear();
    clearPlugInFolder();
  }

  // Declared as a member, the record exists before SetUp and lasts until after TearDown.
  StatlibRecord record;
};

// Builds the six common properties plus any extras, which override a common key of the same name.
std::map<std::string, std::string> commonPlus(std::map<std::string, std::string> extra) {
  std::map<std::string, std::string> all{{"dcc_version", "rhino_" + std::string("8.12.24282.07001")},
                                         {"platform_type", "synclive"},
                                         {"if_live", "true"},
                                         {"cid", "c1d"},
                                         {"env", "GLOBAL"},
                                         {"sync_version", "1.1.2.0005"}};
  for (auto& [k, v] : extra) all[k] = v;
  return all;
}

// The report goes out when launch is destroyed at the end of the block; count 7 is the six common
// properties plus nimb_version.
TEST_F(ReporterTest, LaunchCarriesTheRendererVersionAndTheSixCommonProperties) {
  {
    NimbReporterGA launch(usage_events::kLaunch);
    launch.addProperty(usage_events::kNimbVersion, "2.7.1.3");
    EXPECT_TRUE(record.reports().empty()) << "nothing is sent before the reporter goes";
  }
  auto reports = record.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["event"], "S_launch");
  EXPECT_EQ(reports[0]["count"], 7);
  EXPECT_EQ(reports[0]["flag"], false);
  auto params = paramsOf(reports[0]);
  // The quartet comes from the host; check its shape and the rest exactly.
  ASSERT_TRUE(params.count("dcc_version"));
  EXPECT_EQ(params["dcc_version"].rfind("rhino_", 0), 0u);
  auto expected = commonPlus({{"nimb_version", "2.7.1.3"}});
  // The host's dcc_version replaces the literal one from commonPlus, so only the rhino_ prefix is
  // checked.
  expected["dcc_version"] = params["dcc_version"];
  EXPECT_EQ(params, expected);
}

TEST_F(ReporterTest, CommonPropertiesAreCollectedWithoutSendingAnything) {
  EXPECT_EQ(CommonReportProperties.size(), 6u);
  EXPECT_EQ(CommonReportProperties["cid"], "c1d");
  // Collecting the common properties makes no bridge call at all.
  EXPECT_TRUE(record.calls().empty());
}

// One row per way of adding a value: what GA ends up with and what the Sensors bag holds.
struct PairCase {
  const char* name;
  void (*fill)(UsageReporter&);
  std::string key;
  std::string gaValue;
  int sensorKind;
  std::int64_t sensorInt;
  std::string sensorText;
};

// Test names and failure messages show the row name, not the bytes of the row.
void PrintTo(const PairCase& c, std::ostream* os) { *os << c.name; }

class ReporterPairTable : public ReporterTest, public testing::WithParamInterface<PairCase> {};

// The Sensors bag is checked while the reporter is alive; reset destroys it, which sends the one
// GA report.
TEST_P(ReporterPairTable, EachChannelGetsItsOwnForm) {
  const PairCase& c = GetParam();
  auto pair = std::make_unique<UsageReporter>("export");
  c.fill(*pair);
  const PropertyValue* v = pair->sensor.properties.find(c.key);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->kind, c.sensorKind);
  if (c.sensorKind == PropertyValue::kInt) {
    EXPECT_EQ(v->integer, c.sensorInt);
  }
  if (c.sensorKind == PropertyValue::kString) {
    EXPECT_EQ(v->text, c.sensorText);
  }
  pair.reset();

  auto reports = record.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["event"], "S_export");
  auto params = paramsOf(reports[0]);
  EXPECT_EQ(params[c.key], c.gaValue);
}

// 4294967295 fits in int64 on Sensors and prints in full on GA; a repeated key keeps its first
// value on GA but its last on Sensors; an event key overrides the common one; lists print as [a,b
// c] with neither quotes nor spaces.
INSTANTIATE_TEST_SUITE_P(
    Values, ReporterPairTable,
    testing::Values(PairCase{"UIntMax", [](UsageReporter& r) { r.addUIntProperty("n", 4294967295u); }, "n",
                             "4294967295", PropertyValue::kInt, 4294967295LL, ""},
                    PairCase{"IntNegative", [](UsageReporter& r) { r.addIntProperty("n", -1); }, "n", "-1",
                             PropertyValue::kInt, -1, ""},
                    PairCase{"Int64", [](UsageReporter& r) { r.addInt64Property("duration", -9000000000LL); },
                             "duration", "-9000000000", PropertyValue::kInt, -9000000000LL, ""},
                    PairCase{"FirstWinsOnGaLastOnSensors",
                             [](UsageReporter& r) {
                               r.addIntProperty("n", 1);
                               r.addIntProperty("n", 2);
                             },
                             "n", "1", PropertyValue::kInt, 2, ""},
                    PairCase{"EventKeyBeatsCommonKey",
                             [](UsageReporter& r) {
                               r.ga.addProperty("env", "mine");
                               r.sensor.properties.setString("env", "mine");
                             },
                             "env", "mine", PropertyValue::kString, 0, "mine"},
                    PairCase{"EmptyList",
                             [](UsageReporter& r) {
                               r.ga.addListProperty("l", {});
                               r.sensor.properties.setList("l", {});
                             },
                             "l", "[]", PropertyValue::kList, 0, ""},
                    PairCase{"ListNeitherQuotedNorSpaced",
                             [](UsageReporter& r) {
                               r.ga.addListProperty("l", {"a", "b c"});
                               r.sensor.properties.setList("l", {"a", "b c"});
                             },
                             "l", "[a,b c]", PropertyValue::kList, 0, ""},
                    PairCase{"Bool",
                             [](UsageReporter& r) {
                               r.ga.addProperty(usage_events::kIfSelect, "true");
                               r.sensor.properties.setBool(usage_events::kIfSelect, true);
                             },
                             usage_events::kIfSelect, "true", PropertyValue::kBool, 0, ""}),
    [](const testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// The refused text is missing only from the Sensors bag; GA still sends the raw bytes.
TEST_F(ReporterTest, ABadTextIsMissingOnSensorsOnly) {
  testing::internal::CaptureStderr();
  {
    UsageReporter pair("setting");
    pair.ga.addProperty("operation", "a\x1b");
    pair.sensor.properties.setString("operation", "a\x1b");
    EXPECT_EQ(pair.sensor.properties.find("operation"), nullptr);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "String property 'operation' is not valid UTF-8 string, value: a\x1b\n");
  auto reports = record.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(paramsOf(reports[0])["operation"], "a\x1b");
}

// With both halves disarmed, destruction sends nothing.
TEST_F(ReporterTest, ADisarmedReporterSendsNothing) {
  {
    UsageReporter pair("sync_once");
    pair.ga.armed = false;
    pair.sensor.armed = false;
  }
  EXPECT_TRUE(record.reports().empty());
}

// Without a client, track drops the event silently and flush returns false, with nothing printed
// on either stream.
TEST(SensorsEntryPoints, WithoutAClientNothingIsKeptAndFlushFails) {
  ASSERT_EQ(sensors_analytics::client, nullptr);
  sensors_analytics::PropertiesNode bag;
  bag.setInt64("n", 1);
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  sensors_analytics::track("S_export", bag);
  EXPECT_FALSE(sensors_analytics::flush());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// With no bridge the reporters' destruction must neither throw nor end the process, and the
// dropped event must not lend its properties to the next one of the same name.
TEST(ReporterWithoutBridge, DestructionSwallowsTheFailureAndLeaksNothing) {
  StatlibRecord record;
  clearPlugInFolder();
  {
    UsageReporter dropped("statistics");
    dropped.ga.addProperty(usage_events::kMaterialUvChannel, "");
    dropped.addIntProperty(usage_events::kLightNumber, 3);
  }
  {
    NimbReporterGA alone("statistics");
    alone.addProperty("x", "1");
  }
  // A bridge already loaded earlier in the process makes the first two reports succeed, so the
  // no-bridge path cannot be tested.
  if (!record.reports().empty()) GTEST_SKIP() << "the bridge was loaded earlier in this process";

  useProgramFolderAsPlugInFolder();
  {
    UsageReporter next("statistics");
    next.addIntProperty(usage_events::kLightNumber, 5);
  }
  clearPlugInFolder();
  auto reports = record.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0]["event"], "S_statistics");
  // Only light_number 5 arrives: the dropped event's values stay behind, and this test never
  // filled CommonReportProperties.
  EXPECT_EQ(paramsOf(reports[0]), (std::map<std::string, std::string>{{"light_number", "5"}}));
}

TEST(UsageEvents, DurationIsTruncatedMilliseconds) {
  using namespace std::chrono;
  steady_clock::time_point t0{};
  // Truncation, not rounding: 1999999 ns is 1.999999 ms and gives 1.
  EXPECT_EQ(usage_events::durationMillis(t0, t0 + nanoseconds(1999999)), 1);
  EXPECT_EQ(usage_events::durationMillis(t0, t0 + seconds(3)), 3000);
  // A negative span truncates toward zero: -1.5 ms gives -1, not -2.
  EXPECT_EQ(usage_events::durationMillis(t0 + nanoseconds(1500000), t0), -1);
}

}  // namespace
