// Lights and named views as they reach the renderer library: the entity path and the XML of old
// renderers, light frames per kind, the statistics, and the scene calls.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "docFixture.h"
#include "nimbLights.h"
#include "nimbPluginRecorder.h"
#include "nimbScenes.h"
#include "recordedCalls.h"
#include "recorderSession.h"
#include "rendererAxes.h"
#include "unitScale.h"

namespace {

// These ids match the layer ids in kLightsDoc and appear as group ids in the calls.
const char* kLayerA = "A0000000-0000-0000-0000-00000000000A";
const char* kLayerB = "B0000000-0000-0000-0000-00000000000B";

// In metres: a named point light and an unnamed spot light on layer A, a rectangular light (width
// 1, length 2) on layer B, a directional light, and a deleted point light.
const std::string kLightsDoc = R"({
  "units": "meters",
  "layers": [
    {"name": "A <&\">", "id": "A0000000-0000-0000-0000-00000000000A"},
    {"name": "B", "id": "B0000000-0000-0000-0000-00000000000B"}
  ],
  "lights": [
    {"name": "bulb", "id": "11111111-2222-3333-4444-555555555555", "style": "point", "layer": "A <&\">",
     "location": [1, 2, 3]},
    {"id": "22222222-2222-3333-4444-555555555555", "style": "spot", "layer": "A <&\">", "location": [0, 0, 0],
     "direction": [0, 0, -1]},
    {"name": "sun", "style": "directional", "layer": "B", "direction": [-1, 1, -1]},
    {"name": "panel", "id": "33333333-2222-3333-4444-555555555555", "style": "rectangular", "layer": "B",
     "location": [0, 0, 0], "length": [2, 0, 0], "width": [0, 1, 0], "direction": [0, 0, -1]},
    {"name": "gone", "style": "point", "layer": "B", "location": [0, 0, 0], "deleted": true}
  ]
})";

// "1,0,-0" as the recorded floats read: "1f 0f -0f".
std::string floats(const std::string& commaSeparated) {
  std::string out;
  std::size_t from = 0;
  // Each comma closes one piece, which gets "f " appended. The last piece gets only "f", so
  // "1,0,-0" yields "1f 0f -0f", and an empty string yields "f".
  for (std::size_t comma; (comma = commaSeparated.find(',', from)) != std::string::npos; from = comma + 1) {
    out += commaSeparated.substr(from, comma - from) + "f ";
  }
  return out + commaSeparated.substr(from) + "f";
}

class LightsTest : public nimbtest::RecorderTest {
 protected:
  // The last argument's file name appears later as the document's path element name and in the XML
  // root group.
  DocFixture fixture{kLightsDoc, "/nonexistent", "/projects/house/lights.3dm"};
};

TEST_F(LightsTest, NewRendererGetsOneEntityPerLightWithItsLayerNamedOnce) {
  // At scale 100, the point light at (1, 2, 3) m arrives translated to (200, 100, 300): x and y
  // are swapped and each value is multiplied by 100.
  sendLights(session, fixture.doc, 100.0f);
  const std::string point = "11111111-2222-3333-4444-555555555555";
  const std::string spot = "22222222-2222-3333-4444-555555555555";
  const std::string rect = "33333333-2222-3333-4444-555555555555";
  // Light entities are kind 1.
  auto props = [](const std::string& id, const std::string& name, int kind, const std::string& layer,
                  std::vector<std::string> extent, const std::string& transform) {
    const std::string entity = " '" + id + "'";
    std::vector<std::string> out = {"NimbAddLight" + entity,
                                    "NimbSetEntityStringProperty" + entity + " 'id'" + entity + " 1",
                                    "NimbSetEntityStringProperty" + entity + " 'path' 'Lights/" + id + "' 1",
                                    "NimbSetEntityIntProperty" + entity + " 'type' 1 " + std::to_string(kind),
                                    "NimbSetEntityStringProperty" + entity + " 'light_name' '" + name + "' 1",
                                    "NimbSetEntityFloatProperty" + entity + " 'brightness' 1 40f",
                                    "NimbSetEntityStringProperty" + entity + " 'group_id' '" + layer + "' 1"};
    for (auto& e : extent) out.push_back("NimbSetEntityFloatProperty" + entity + " " + e);
    out.push_back("NimbSetEntityFloatArrayProperty" + entity + " 'transform' 1 16 " + floats(transform));
    return out;
  };
  // Lights and path names are cleared first. Path element '0' then carries the document's file
  // name, and layer A is named once, before its first light.
  std::vector<std::string> expected = {"NimbClearLights", "NimbClearPathElementNames",
                                       "NimbSetPathElementName '0' 'lights.3dm'",
                                       std::string("NimbSetPathElementName '") + kLayerA + "' 'A <&\">'"};
  for (auto& s : props(point, "bulb1111", 0, kLayerA, {}, "1,0,0,0,0,1,0,0,0,0,1,0,200,100,300,1"))
    expected.push_back(s);
  // The spot light keeps the identity rotation here.
  for (auto& s : props(spot, "2222", 1, kLayerA, {}, "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1")) expected.push_back(s);
  // Layer B is named just before the first light on it. The directional light on B and the deleted
  // light produce no calls at all.
  expected.push_back(std::string("NimbSetPathElementName '") + kLayerB + "' 'B'");
  // Centre (0, 0, 0) + ((2, 0, 0) + (0, 1, 0)) / 2 = (1, 0.5, 0) m gives the translation (50, 100,
  // 0). Z = -(0, 0, -1) keeps negative zeros, which becomes -0, -0, 1 after the swap. These entity
  // sizes are 1000 and 2000, while the XML below carries 100 and 200 for the same light.
  for (auto& s : props(rect, "panel3333", 3, kLayerB, {"'size_x' 1 1000f", "'size_y' 1 2000f"},
                       "1,0,0,0,0,1,0,0,-0,-0,1,0,50,100,0,1")) {
    expected.push_back(s);
  }
  expected.push_back("NimbSendLights");
  EXPECT_EQ(nimbtest::describeAll(session), expected);
  for (const auto& c : nimbrecorder::calls(session)) {
    // rfind with position 0 tests whether the name starts with the prefix.
    if (c.name.rfind("NimbSetEntity", 0) == 0) {
      EXPECT_EQ(c.ints.at(0), 1) << "light entities are kind 1";
    }
  }

  int count = -1;
  std::vector<int> kinds;
  getLightStatistics(count, kinds);
  EXPECT_EQ(count, 3);
  // One kind per sent light, in send order.
  EXPECT_EQ(kinds, (std::vector<int>{0, 1, 3}));
}

TEST_F(LightsTest, OldRendererGetsOneXmlDocument) {
  // With this render version, the lights go out as one XML call carrying the document path and the
  // document text.
  nimbrecorder::setRenderVersion(L"2.6.9.9999");
  sendLights(session, fixture.doc, 100.0f);
  auto calls = nimbrecorder::calls(session);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].name, "SendLightsDataXml");
  EXPECT_EQ(calls[0].texts.at(0), "/projects/house/lights.3dm");
  const std::string golden =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>"
      "<LightGroup><GroupId>A0000000-0000-0000-0000-00000000000A</GroupId><ParentGroupId>0</ParentGroupId>"
      "<GroupName>A &lt;&amp;&quot;&gt;</GroupName></LightGroup>"
      "<LightSource><UpdateMode>0</UpdateMode><LightId>11111111-2222-3333-4444-555555555555</LightId>"
      "<ParentGroupId>A0000000-0000-0000-0000-00000000000A</ParentGroupId><LightName>bulb1111</LightName>"
      "<type>0</type><Brightness>40</Brightness><Transform>1,0,0,0,0,1,0,0,0,0,1,0,200,100,300,1</Transform>"
      "</LightSource>"
      "<LightSource><UpdateMode>0</UpdateMode><LightId>22222222-2222-3333-4444-555555555555</LightId>"
      "<ParentGroupId>A0000000-0000-0000-0000-00000000000A</ParentGroupId><LightName>2222</LightName>"
      "<type>1</type><Brightness>40</Brightness><Transform>1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1</Transform>"
      "</LightSource>"
      // Z = -unit(direction) keeps the signs of the zero components: "-0" is sent as such.
      "<LightGroup><GroupId>B0000000-0000-0000-0000-00000000000B</GroupId><ParentGroupId>0</ParentGroupId>"
      "<GroupName>B</GroupName></LightGroup>"
      "<LightSource><UpdateMode>0</UpdateMode><LightId>33333333-2222-3333-4444-555555555555</LightId>"
      "<ParentGroupId>B0000000-0000-0000-0000-00000000000B</ParentGroupId><LightName>panel3333</LightName>"
      "<type>3</type><Brightness>40</Brightness><SizeX>100</SizeX><SizeY>200</SizeY>"
      "<Transform>1,0,0,0,0,1,0,0,-0,-0,1,0,50,100,0,1</Transform></LightSource>"
      "<LightGroup><GroupId>0</GroupId><ParentGroupId/><GroupName>lights.3dm</GroupName></LightGroup>"
      "</Root>";
  // Layer names are XML-escaped. Each group precedes its lights, and the root group with id 0 and
  // an empty parent closes the document.
  EXPECT_EQ(calls[0].texts.at(1), golden);
  int count = -1;
  std::vector<int> kinds;
  getLightStatistics(count, kinds);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(kinds, (std::vector<int>{0, 1, 3}));
}

TEST_F(LightsTest, StatisticsStartAgainAtEverySend) {
  sendLights(session, fixture.doc, 100.0f);
  // A second send, of a document without lights.
  DocFixture empty{R"({"units": "meters"})"};
  sendLights(session, empty.doc, 100.0f);
  int count = -1;
  // The preloaded 7 shows that kinds are appended, while the count is replaced.
  std::vector<int> kinds{7};
  getLightStatistics(count, kinds);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(kinds, std::vector<int>{7}) << "kinds are appended to what the caller holds";
}

TEST(LightXml, ControlCharactersInNamesAreReplaced) {
  nimbtest::RecorderSession session;
  nimbrecorder::setRenderVersion(L"2.6.0.0");
  // The layer name and the light name each contain a control character; the layer has no id.
  DocFixture fixture{R"({"layers": [{"name": "bad\u0001name"}],
    "lights": [{"name": "x\u0007", "id": "44444444-2222-3333-4444-555555555555", "style": "point",
                "layer": "bad\u0001name"}]})",
                     "/nonexistent", "/p/d.3dm"};
  sendLights(session, fixture.doc, 1.0f);
  auto calls = nimbrecorder::calls(session);
  ASSERT_EQ(calls.size(), 1u);
  const std::string& xml = calls[0].texts.at(1);
  EXPECT_EQ(xml.find('\x01'), std::string::npos);
  EXPECT_EQ(xml.find('\x07'), std::string::npos);
  // Each control character is replaced by the same three-byte sequence.
  EXPECT_NE(xml.find("<GroupName>bad\xEF\xBF\xBDname</GroupName>"), std::string::npos);
  // The literal is split because a hex escape continues through following hex digits, and "4444"
  // would otherwise belong to it.
  EXPECT_NE(xml.find("<LightName>x\xEF\xBF\xBD"
                     "4444</LightName>"),
            std::string::npos);
}

// Kind and frame per light style.
struct KindCase {
  const char* name;
  ON_Light::Style style;
  // No kind means lightKind returns nothing and lightTransform returns false.
  std::optional<int> kind;
  std::string kindName;
};
// Makes test output show the case name instead of the raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
class LightKindTable : public testing::TestWithParam<KindCase> {};

TEST_P(LightKindTable, KindAndName) {
  ON_Light light;
  light.m_style = GetParam().style;
  EXPECT_EQ(lightKind(light), GetParam().kind);
  RendererMatrix m{};
  // lightTransform succeeds exactly for the styles that have a kind.
  EXPECT_EQ(lightTransform(light, 1.0f, m), GetParam().kind.has_value());
  if (GetParam().kind) {
    // "{}" formats a LightKind as its name, and "{:d}" formats it as its number.
    EXPECT_EQ(fmt::format("{}", static_cast<LightKind>(*GetParam().kind)), GetParam().kindName);
    EXPECT_EQ(fmt::format("{:d}", static_cast<LightKind>(*GetParam().kind)), std::to_string(*GetParam().kind));
  }
}

// World and camera point lights share kind 0. Directional and ambient lights get no kind.
INSTANTIATE_TEST_SUITE_P(Styles, LightKindTable,
                         testing::Values(KindCase{"world_point", ON_Light::Style::WorldPoint, 0, "Point"},
                                         KindCase{"camera_point", ON_Light::Style::CameraPoint, 0, "Point"},
                                         KindCase{"world_spot", ON_Light::Style::WorldSpot, 1, "Spot"},
                                         KindCase{"linear", ON_Light::Style::WorldLinear, 2, "Linear"},
                                         KindCase{"rectangular", ON_Light::Style::WorldRectangular, 3, "Rectangle"},
                                         KindCase{"directional", ON_Light::Style::WorldDirectional, std::nullopt, ""},
                                         KindCase{"ambient", ON_Light::Style::Ambient, std::nullopt, ""}),
                         [](const testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Renderer matrix element (row, column) of the column-major matrix.
float at(const RendererMatrix& m, int row, int column) { return m[static_cast<std::size_t>(column * 4 + row)]; }

TEST(LightTransform, SpotTurnsMinusZOntoItsDirection) {
  ON_Light spot;
  spot.m_style = ON_Light::Style::WorldSpot;
  spot.m_location = ON_3dPoint(1, 0, 0);
  // The unit direction is (0, 1, 0), and -Z is turned onto it. Z itself becomes model -Y, which is
  // renderer (-1, 0, 0).
  spot.m_direction = ON_3dVector(0, 5, 0);  // not unit: only the direction counts
  RendererMatrix m{};
  ASSERT_TRUE(lightTransform(spot, 10.0f, m));
  // (0, 0, -1) must land on model +Y, which is renderer +X (column 2 is the image of Z).
  EXPECT_NEAR(at(m, 0, 2), -1.0f, 1e-6);
  EXPECT_NEAR(at(m, 1, 2), 0.0f, 1e-6);
  EXPECT_NEAR(at(m, 2, 2), 0.0f, 1e-6);
  // Translation scaled and swapped: model (1, 0, 0) * 10 is renderer (0, 10, 0).
  EXPECT_FLOAT_EQ(at(m, 0, 3), 0.0f);
  // Model (10, 0, 0) with x and y swapped gives renderer (0, 10, 0).
  EXPECT_FLOAT_EQ(at(m, 1, 3), 10.0f);
}

TEST(LightTransform, RectangleSitsAtItsCentreFacingAgainstItsDirection) {
  ON_Light rect;
  rect.m_style = ON_Light::Style::WorldRectangular;
  rect.m_location = ON_3dPoint(0, 0, 3);
  rect.m_length = ON_3dVector(0, 4, 0);
  rect.m_width = ON_3dVector(2, 0, 0);
  rect.m_direction = ON_3dVector(0, 0, -2);
  RendererMatrix m{};
  // Centre = (0, 0, 3) + ((0, 4, 0) + (2, 0, 0)) / 2 = (1, 2, 3).
  ASSERT_TRUE(lightTransform(rect, 1.0f, m));
  // Centre (1, 2, 3) in model axes is (2, 1, 3) in renderer axes.
  EXPECT_FLOAT_EQ(at(m, 0, 3), 2.0f);
  EXPECT_FLOAT_EQ(at(m, 1, 3), 1.0f);
  EXPECT_FLOAT_EQ(at(m, 2, 3), 3.0f);
  // Z = -unit(direction) = model +Z.
  EXPECT_FLOAT_EQ(at(m, 2, 2), 1.0f);
}

TEST(LightTransform, LinearLightWithoutWidthGetsAFullFrame) {
  ON_Light line;
  line.m_style = ON_Light::Style::WorldLinear;
  line.m_location = ON_3dPoint(0, 0, 0);
  line.m_length = ON_3dVector(3, 0, 0);
  RendererMatrix m{};
  // Without a width, a complete finite frame is still built.
  ASSERT_TRUE(lightTransform(line, 1.0f, m));
  for (float f : m) EXPECT_TRUE(std::isfinite(f));
  // The origin is the middle of the line; the axes are unit and pairwise perpendicular.
  EXPECT_FLOAT_EQ(at(m, 1, 3), 1.5f);
  auto column = [&](int c) { return ON_3dVector(at(m, 0, c), at(m, 1, c), at(m, 2, c)); };
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(column(c).Length(), 1.0, 1e-6) << c;
  // operator* on ON_3dVector is the dot product.
  EXPECT_NEAR(column(0) * column(1), 0.0, 1e-6);
  EXPECT_NEAR(column(0) * column(2), 0.0, 1e-6);
  EXPECT_NEAR(column(1) * column(2), 0.0, 1e-6);
}

// Named views as scenes.
class ScenesTest : public nimbtest::RecorderTest {};

// Each named view gives one AddScene call with its id, its name and ten floats, and a single
// SendScenes call follows all of them.
TEST_F(ScenesTest, ThreeNamedViewsGiveThreeScenesThenOneSend) {
  DocFixture fixture{R"({"namedViews": [
      {"name": "Front", "id": "10000000-0000-0000-0000-000000000001", "location": [1, 2, 3], "direction": [0, 1, 0]},
      {"name": "Plan", "id": "10000000-0000-0000-0000-000000000002", "projection": "parallel",
       "location": [0, 0, 30], "direction": [0, 0, -1], "up": [0, 1, 0]},
      {"name": "Back", "id": "10000000-0000-0000-0000-000000000003", "location": [0, 9, 1], "direction": [0, -1, 0]}
    ]})",
                     "/nonexistent", "/p/views.3dm"};
  sendNamedViewsAsScenes(session, fixture.doc, 100.0f);
  auto calls = nimbrecorder::calls(session);
  ASSERT_EQ(calls.size(), 4u);
  const char* names[] = {"Front", "Plan", "Back"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(calls[i].name, "AddScene");
    EXPECT_EQ(calls[i].texts.at(0), "10000000-0000-0000-0000-00000000000" + std::to_string(i + 1));
    EXPECT_EQ(calls[i].texts.at(1), names[i]);
    ASSERT_EQ(calls[i].floats.size(), 10u);
  }
  // Front: camera (1, 2, 3) m in renderer axes and centimetres, looking along model +Y.
  EXPECT_EQ(std::vector<float>(calls[0].floats.begin(), calls[0].floats.begin() + 6),
            (std::vector<float>{200, 100, 300, 1, 0, 0}));
  // Float 9 of the second scene, the parallel "Plan" view, is checked.
  EXPECT_FLOAT_EQ(calls[1].floats.at(9), 5.0f) << "a parallel view reports 5 degrees";
  EXPECT_EQ(calls[3].name, "SendScenes");
  EXPECT_EQ(calls[3].texts.at(0), "/p/views.3dm");
}

TEST_F(ScenesTest, NoNamedViewsStillSendsTheScenes) {
  DocFixture fixture{R"({})", "/nonexistent", "/p/empty.3dm"};
  sendNamedViewsAsScenes(session, fixture.doc, 100.0f);
  // Even without views, SendScenes is called, with nothing before it.
  EXPECT_EQ(nimbrecorder::callNames(session), std::vector<std::string>{"SendScenes"});
}

TEST_F(ScenesTest, MillimetreAndMetreModelsMeetAtTheSameCentimetres) {
  DocFixture metres{R"({"namedViews": [{"name": "v", "location": [1, 2, 3], "direction": [0, 1, 0]}]})"};
  DocFixture millimetres{R"({"namedViews": [{"name": "v", "location": [1000, 2000, 3000], "direction": [0, 1, 0]}]})"};
  sendNamedViewsAsScenes(session, metres.doc, 100.0f);
  // Model value × scale: 1 m × 100 = 1000 mm × 0.1 = 100 cm.
  sendNamedViewsAsScenes(session, millimetres.doc, 0.1f);
  auto calls = nimbrecorder::calls(session);
  ASSERT_EQ(calls.size(), 4u);
  // Each send makes one AddScene and one SendScenes call, so the two AddScene calls are at
  // positions 0 and 2.
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(calls[0].floats.at(i), calls[2].floats.at(i)) << i;
}

}  // namespace

// The SendLights and SendScenes unit scale: renderer centimetres per model unit, the same in both
// deliverables although Rhino 8 multiplies the metres per unit and Rhino 7 divides by the units
// per metre, also for units so large that the push falls back; units that give no usable value
// fall back to 100 in both.
TEST(CommandUnitScale, CentimetresPerModelUnit) {
  // Builds a custom unit system from a length in metres per unit.
  auto custom = [](double metersPerUnit) {
    ON_UnitSystem units;
    units.SetCustomUnitSystem(metersPerUnit);
    return units;
  };
  const struct {
    const char* label;
    ON_UnitSystem units;
    float scale;
  } cases[] = {
      {"metres", ON_UnitSystem(ON::LengthUnitSystem::Meters), 100.0f},
      {"millimetres", ON_UnitSystem(ON::LengthUnitSystem::Millimeters), 0.1f},
      {"inches", ON_UnitSystem(ON::LengthUnitSystem::Inches), 2.54f},
      {"kilometre per unit", custom(1000.0), 100000.0f},
      // Far below the push's 1e-12 units per metre, where the push falls back to 100: lights and
      // scenes keep their true scale.
      {"light-year per unit", custom(9.4607304725808e15), 9.4607304725808e17f},
      {"no units", ON_UnitSystem(ON::LengthUnitSystem::None), 100.0f},
      {"zero metres per unit", custom(0.0), 100.0f},
      {"infinite metres per unit", custom(std::numeric_limits<double>::infinity()), 100.0f},
  };
  // The label names any failing case.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(commandUnitScale(c.units), c.scale) << c.label;
}
