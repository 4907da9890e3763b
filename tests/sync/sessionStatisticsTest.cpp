// The "statistics" event's properties.
#include <gtest/gtest.h>

#include "nimbMaterialRecord.h"
#include "nimbPluginRecorder.h"
#include "recorderSession.h"
#include "sessionStatistics.h"
#include "usageReporter.h"

namespace {

// Each test gets its session from RecorderTest; SetUp hands that session to statistics so
// fillSessionStatistics can query the renderer through it.
class SessionStatisticsTest : public nimbtest::RecorderTest {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    statistics.session = session;
    reporter.ga.armed = false;  // inspected, never sent
    reporter.sensor.armed = false;
  }
  // Builds a texture record holding only a file path, which is where map_format takes its
  // extension from.
  static std::unique_ptr<NimbTextureRecord> texture(const wchar_t* path) {
    auto t = std::make_unique<NimbTextureRecord>();
    t->filePath = path;
    return t;
  }
  SessionStatistics statistics;
  UsageReporter reporter{"statistics"};
};

TEST_F(SessionStatisticsTest, PropertiesFromEverySource) {
  NimbMaterialRecord wood, stone;
  wood.textures.push_back(texture(L"C:\\maps\\wood.png"));
  wood.textures.push_back(texture(L"C:\\maps\\bump."));  // no extension: left out
  stone.textures.push_back(texture(L"C:\\maps\\stone.JPG"));
  stone.textures.push_back(texture(L"C:\\maps\\moss.png"));
  statistics.materials = {&wood, &stone};
  statistics.lightCount = 3;
  statistics.lightKinds = {1, 7, 0};
  statistics.textureMappings = {Nimb::Stats::TextureMapping::box_mapping, Nimb::Stats::TextureMapping::Repeat};

  // Mesh and instance counts come from the session, so the recorder answers zero for both.
  fillSessionStatistics(reporter, statistics);
  const auto& ga = reporter.ga.properties;
  EXPECT_EQ(ga.at("mesh_number"), "0");
  EXPECT_EQ(ga.at("instance_number"), "0");
  // Lists come out in byte order, uppercase first, and repeated values appear once: png from wood
  // and moss shows a single time.
  EXPECT_EQ(ga.at("material_uv_edit"), "[Repeat,box_mapping]");
  EXPECT_EQ(ga.at("map_format"), "[JPG,png]");
  EXPECT_EQ(ga.at("light_number"), "3");
  EXPECT_EQ(ga.at("dcclight_type"), "[Spot,,Point]");  // an unknown kind gives an empty name
  // Without severalMappingChannels the key is left out entirely rather than sent empty.
  EXPECT_EQ(ga.count("material_uv_channel"), 0u);
  EXPECT_NE(reporter.sensor.properties.find("light_number"), nullptr);
  EXPECT_NE(reporter.sensor.properties.find("map_format"), nullptr);
  EXPECT_EQ(nimbrecorder::callNames(statistics.session), std::vector<std::string>{"GetNodeStatics"});
}

TEST_F(SessionStatisticsTest, SeveralChannelsAddTheirFlag) {
  statistics.severalMappingChannels = true;
  fillSessionStatistics(reporter, statistics);
  // With no materials the format list is still sent, as an empty pair of brackets.
  EXPECT_EQ(reporter.ga.properties.at("material_uv_channel"), "");
  EXPECT_EQ(reporter.ga.properties.at("map_format"), "[]");
}

// Kinds 0 to 3 have names; 4 and negative kinds fall outside the table and give an empty name.
TEST(LightKindNames, TableAndUnknown) {
  EXPECT_EQ(lightKindName(0), "Point");
  EXPECT_EQ(lightKindName(3), "Rectangle");
  EXPECT_EQ(lightKindName(4), "");
  EXPECT_EQ(lightKindName(-1), "");
}

}  // namespace
