// Material records: colour texts, texture transforms, conversion of each material kind, material
// ids, texture usages, and the call sequence that sends a record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "docFixture.h"
#include "nimbMaterialSender.h"
#include "nimbPluginRecorder.h"
#include "nimbRhRenderBuilder.h"
#include "recordedCalls.h"
#include "recorderSession.h"
#include "testSupport.h"

namespace {

using nimbtest::kRhino7;

// Material colours are 8-bit: both deliverables' colour texts agree on them.
TEST(ColorText, EightBitColoursInUpperCaseHex) {
  // Each 8-bit colour is paired with the exact text colorText must return. "#01FEFF" checks that a
  // channel below 16 keeps its leading zero, so every channel takes two digits.
  struct Case {
    ON_Color color;
    const wchar_t* text;
  } cases[] = {{{255, 128, 0}, L"#FF8000"}, {{0, 0, 0}, L"#000000"}, {{1, 254, 255}, L"#01FEFF"}};
  for (const auto& c : cases) EXPECT_EQ(colorText(c.color), c.text);
}

// Any channel above 0 makes a colour not black (an emission that switches emission on).
TEST(ColorText, BlackOnlyWhenEveryChannelIsZero) {
  // The middle three cases each raise a single channel to 1. A check that looked at only some of
  // the channels would therefore fail at least one of them.
  struct Case {
    ON_Color color;
    bool black;
  } cases[] = {{{0, 0, 0}, true}, {{1, 0, 0}, false}, {{0, 1, 0}, false}, {{0, 0, 1}, false}, {{255, 255, 255}, false}};
  // The colour's text is streamed into the failure message, so a failing case names the colour it
  // tested.
  for (const auto& c : cases) EXPECT_EQ(isBlackColor(c.color), c.black) << colorText(c.color);
}

// Each of the three transforms has only one part. The diagonal scale should show only as repeat,
// the Z rotation only as rotation, and the translation only as offset.
TEST(DecomposeTextureXform, RepeatRotationAndOffset) {
  // The diagonal (2, 3, 1) scales U by 2 and V by 3 and leaves the third axis alone. With no
  // rotation, the offset stays at zero.
  TextureXformParts scale = decomposeTextureXform(ON_Xform::DiagonalTransformation(2, 3, 1));
  EXPECT_EQ(scale.repeat, ON_2dVector(2, 3));
  EXPECT_EQ(scale.rotation, 0.0);
  EXPECT_NEAR(scale.offset.x, 0.0, 1e-12);
  EXPECT_NEAR(scale.offset.y, 0.0, 1e-12);

  // This is a 30-degree turn about Z through the origin. Only the size of the angle is checked
  // here; its sign is pinned by the next test.
  ON_Xform turned = ON_Xform::RotationTransformation(ON_RadiansFromDegrees(30), ON_3dVector::ZAxis, ON_3dPoint::Origin);
  TextureXformParts r = decomposeTextureXform(turned);
  EXPECT_NEAR(std::fabs(r.rotation), 30.0, 1e-9);
  // A pure rotation keeps each row at length 1, so the repeat read from it is 1.
  EXPECT_NEAR(r.repeat.x, 1.0, 1e-12);

  ON_Xform moved = ON_Xform::TranslationTransformation(0.25, 0.5, 0);
  TextureXformParts m = decomposeTextureXform(moved);
  EXPECT_NEAR(m.offset.x, 0.25, 1e-12);
  EXPECT_NEAR(m.offset.y, 0.5, 1e-12);
}

// The rotation keeps its sign (counter-clockwise positive), and the offset takes in where the
// rotation about the texture's pivot (0.5, -0.5), scaled by the repeat, moves the origin.
TEST(DecomposeTextureXform, RotationKeepsItsSignAndTurnsAboutThePivot) {
  // Builds a rotation of the given degrees about Z through the origin, the kind of turn a texture
  // transform carries.
  auto turned = [](double degrees) {
    return ON_Xform::RotationTransformation(ON_RadiansFromDegrees(degrees), ON_3dVector::ZAxis, ON_3dPoint::Origin);
  };
  // Each case gives a transform and the repeat, the signed rotation in degrees and the offset it
  // must decompose into. A quarter turn carries the pivot (0.5, -0.5) to (0.5, 0.5), and that
  // move, (0, 1), is the whole offset. A quarter turn back carries the pivot to (-0.5, -0.5),
  // giving (-1, 0).
  const struct {
    const char* name;
    ON_Xform xform;
    ON_2dVector repeat;
    double rotation;
    ON_2dVector offset;
  } cases[] = {
      {"a quarter turn", turned(90), {1, 1}, 90, {0, 1}},
      {"a quarter turn back", turned(-90), {1, 1}, -90, {-1, 0}},
      // Moved by (0.25, 0.5), repeated (2, 3), turned 30 degrees: the pivot's move (-0.1830127,
      // -0.3169873) scaled by the repeat comes off the offset.
      {"moved, repeated and turned",
       ON_Xform::TranslationTransformation(0.25, 0.5, 0) * ON_Xform::DiagonalTransformation(2, 3, 1) * turned(30),
       {2, 3},
       30,
       {0.25 + 2 * 0.18301270189221935, 0.5 + 3 * 0.31698729810778065}},
  };
  for (const auto& c : cases) {
    // Labels any failure in the loop with the case's name.
    SCOPED_TRACE(c.name);
    const TextureXformParts parts = decomposeTextureXform(c.xform);
    EXPECT_NEAR(parts.repeat.x, c.repeat.x, 1e-12);
    EXPECT_NEAR(parts.repeat.y, c.repeat.y, 1e-12);
    EXPECT_NEAR(parts.rotation, c.rotation, 1e-9);
    EXPECT_NEAR(parts.offset.x, c.offset.x, 1e-9);
    EXPECT_NEAR(parts.offset.y, c.offset.y, 1e-9);
  }
}

// Degenerate and rounded matrices. A zero scale leaves the first two rows with length zero, so the
// decomposition must fall back to rotation 0 and finite offsets instead of producing NaN.
TEST(DecomposeTextureXform, CollapsedOrRoundedMatricesGiveNoNaN) {
  ON_Xform zero = ON_Xform::DiagonalTransformation(0, 0, 1);
  TextureXformParts z = decomposeTextureXform(zero);
  EXPECT_EQ(z.rotation, 0.0);
  EXPECT_FALSE(std::isnan(z.offset.x));
  EXPECT_FALSE(std::isnan(z.offset.y));

  ON_Xform nearlyOne(1.0);
  nearlyOne.m_xform[0][0] = 1.0000000000000002;  // cosine a hair above 1 after dividing by the row length
  nearlyOne.m_xform[0][1] = 1e-300;
  // The result must be a number even though the cosine, taken from the row divided by its length,
  // comes out just above 1.
  TextureXformParts n = decomposeTextureXform(nearlyOne);
  EXPECT_FALSE(std::isnan(n.rotation));

  // A repeat so small that its square is subnormal: the row length rounds below the entry, and
  // the cosine lands outside [-1, 1] (1.0000000000000038 here) unless it is clamped.
  for (double sign : {1.0, -1.0}) {
    // The run is repeated for both signs. The positive repeat must read as no turn, and the
    // negative one, a flipped U axis, as a half turn.
    ON_Xform tiny = ON_Xform::DiagonalTransformation(sign * 1.400829859172742e-155, 1, 1);
    // Precondition: this confirms that the rounding really pushes the ratio above 1 on this
    // platform. If it did not, the test would stop here rather than pass without reaching the
    // clamp.
    ASSERT_GT(std::fabs(tiny[0][0] / std::sqrt(tiny[0][0] * tiny[0][0])), 1.0);
    TextureXformParts t = decomposeTextureXform(tiny);
    // Clamped to exactly 1 or -1, the cosine gives exactly 0 or 180 degrees.
    EXPECT_EQ(t.rotation, sign > 0 ? 0.0 : 180.0) << sign;
    EXPECT_FALSE(std::isnan(t.offset.x));
    EXPECT_FALSE(std::isnan(t.offset.y));
  }
}

// The document that DocFixture builds for the Conversion tests. Each material is looked up by its
// name and has a kind: pbr, plain or basic. Keys a material leaves out take the builder's
// defaults.
constexpr const char* kMaterials = R"({
  "materials": [
    {"name": "pbr", "id": "1A2B3C4D-0000-4000-8000-000000000001", "kind": "pbr", "baseColor": [1, 0.5, 0],
     "specular": 1.3, "opacity": 0.25, "roughness": 0.2, "metallic": 0.7, "opacityIor": 1.45, "emission": [0, 0, 1]},
    {"name": "plain clear", "kind": "plain", "diffuse": [255, 0, 0], "transparency": 0.00005},
    {"name": "plain half", "kind": "plain", "diffuse": [255, 0, 0], "transparency": 0.5, "ior": 1.2},
    {"name": "metal", "kind": "basic", "diffuse": [10, 10, 10], "reflectivity": 0.9, "reflectivityColor": [0, 255, 0]},
    {"name": "glass metal", "kind": "basic", "transparency": 0.9, "ior": 1.5, "reflectivity": 0.9,
     "transparencyColor": [0, 0, 255], "reflectivityColor": [0, 255, 0]},
    {"name": "emissive", "kind": "basic", "emission": [0, 0, 1]},
    {"name": "a/b", "id": "1A2B3C4D-1111-4000-8000-000000000002", "kind": "basic"},
    {"name": "bumpy", "kind": "basic", "textures": [
      {"usage": "bump", "file": "b.png", "amount": 50}, {"usage": "emission", "file": "e.png", "amount": 50},
      {"usage": "environment", "file": "env.png"}, {"usage": "roughness", "file": "r.png", "on": false}]},
    {"name": "see-through", "kind": "basic", "textures": [{"usage": "transparency", "file": "t.png"}]},
    {"name": "alpha", "kind": "basic", "textures": [{"usage": "alpha", "file": "a.png"}]},
    {"name": "diffuse alpha", "kind": "basic",
     "textures": [{"usage": "diffuse", "file": "d.png", "useAlpha": true, "repeat": [2, 3]}]},
    {"name": "plain textured", "kind": "plain", "useDiffuseAlpha": true,
     "onTextures": [{"usage": "diffuse", "file": "p.png", "repeat": [2, 1]}, {"usage": "bump", "file": "off.png", "on": false}]},
    {"name": "turned", "kind": "basic", "textures": [{"usage": "diffuse", "file": "d.png", "rotation": 90}]},
    {"name": "plain turned", "kind": "plain", "onTextures": [{"usage": "diffuse", "file": "p.png", "rotation": -90}]}
  ]})";

// Builds the document from kMaterials and a RhinoRenderBuilder over it with no session, and
// records every texture mapping the builder reports. The builder's initializer reads f.doc, so f
// must stay declared before builder: members are constructed in declaration order.
class Conversion : public ::testing::Test {
 protected:
  Conversion() : f(kMaterials), builder(f.doc, nullptr) {
    builder.textureMappingCallback = [this](Nimb::Stats::TextureMapping k) { reports.push_back(k); };
  }
  // Fills a fresh record from the named material, so no value carries over from an earlier
  // conversion.
  NimbMaterialRecord convert(const std::string& name) {
    NimbMaterialRecord r;
    builder.convertMaterial(f.material(name), r);
    return r;
  }
  DocFixture f;
  RhinoRenderBuilder builder;
  // Texture mappings in the order the builder reported them. The list is never emptied between
  // conversions, so a test clears it before checking one material.
  std::vector<Nimb::Stats::TextureMapping> reports;
};

// The builder's own default material converts to the fixed defaults: key "_0000", white diffuse,
// black emission, fully opaque, type 0 and no textures.
TEST_F(Conversion, DefaultMaterialKeepsEveryDefault) {
  NimbMaterialRecord r;
  builder.convertMaterial(builder.defaultMaterial(), r);
  EXPECT_EQ(r.name, L"DefaultMaterial");
  EXPECT_EQ(r.keyForFurniture, L"_0000");
  EXPECT_EQ(r.diffuseColor, L"FFFFFF");
  EXPECT_EQ(r.emissiveColor, L"000000");
  EXPECT_EQ(r.opacity, 1.0f);
  EXPECT_EQ(r.type, 0);
  EXPECT_TRUE(r.textures.empty());
}

TEST_F(Conversion, ValueBranches) {
  // A physically based material: Rhino 8 reads its physically based values; Rhino 7 has no such
  // branch and converts its plain form (clear enough to smell of glass: the transparent colour).
  struct {
    const wchar_t* diffuse;
    float specular, roughness, metallic;
  } const expectedPbr[] = {/* Rhino 8 */ {L"#FF8000", 1.0f, 0.2f, 0.7f}, /* Rhino 7 */ {L"#808080", 0.5f, 0.0f, 0.0f}};
  // Selects the expectation row for the Rhino version this build targets.
  const auto& e = expectedPbr[kRhino7 ? 1 : 0];
  NimbMaterialRecord pbr = convert("pbr");
  EXPECT_EQ(pbr.diffuseColor, e.diffuse);
  EXPECT_EQ(pbr.specular, e.specular);
  // The JSON opacity of 0.25 arrives as a record opacity of 0.75 on both versions, and the
  // material counts as transparent (type 1).
  EXPECT_EQ(pbr.opacity, 0.75f);
  EXPECT_EQ(pbr.type, 1);
  EXPECT_FLOAT_EQ(pbr.roughness, e.roughness);
  EXPECT_FLOAT_EQ(pbr.metallic, e.metallic);
  EXPECT_FLOAT_EQ(pbr.refraction, 1.45f);
  // The emission (0, 0, 1) is not black, so the emissive switch is on and Light is 10.
  EXPECT_TRUE(pbr.emissiveSwitcher);
  EXPECT_EQ(pbr.light, 10.0f);

  NimbMaterialRecord clear = convert("plain clear");
  EXPECT_EQ(clear.opacity, 0.0f);
  EXPECT_EQ(clear.type, 0);
  EXPECT_EQ(clear.diffuseColor, L"#FF0000");
  // A transparency of 0.5 gives an opacity of 0.5 and type 1, and the IOR of 1.2 is carried over
  // as the refraction.
  NimbMaterialRecord half = convert("plain half");
  EXPECT_EQ(half.opacity, 0.5f);
  EXPECT_EQ(half.type, 1);
  EXPECT_FLOAT_EQ(half.refraction, 1.2f);

  // A reflective basic material takes its diffuse text from the reflectivity colour (green) and
  // becomes fully metallic, with a specular of 0.5.
  NimbMaterialRecord metal = convert("metal");
  EXPECT_EQ(metal.diffuseColor, L"#00FF00");
  EXPECT_EQ(metal.metallic, 1.0f);
  EXPECT_EQ(metal.specular, 0.5f);

  // When a material is both transparent and reflective, the transparency colour (blue) supplies
  // the diffuse and the material stays non-metallic but transparent. Transparency therefore takes
  // precedence over reflectivity.
  NimbMaterialRecord glassMetal = convert("glass metal");
  EXPECT_EQ(glassMetal.diffuseColor, L"#0000FF");
  EXPECT_EQ(glassMetal.metallic, 0.0f);
  EXPECT_EQ(glassMetal.specular, 0.5f);
  EXPECT_EQ(glassMetal.type, 1);

  EXPECT_TRUE(convert("emissive").emissiveSwitcher);
  EXPECT_FALSE(convert("metal").emissiveSwitcher);
}

// A "/" in the name becomes "@". The material id and the furniture key are both the name, an
// underscore and the first four characters of the instance id, so "a/b" with id 1A2B3C4D-... gives
// "a@b_1A2B".
TEST_F(Conversion, MaterialIdsReplaceSlashesAndTakeFourIdCharacters) {
  NimbMaterialRecord r = convert("a/b");
  EXPECT_EQ(r.name, L"a@b");
  EXPECT_EQ(r.materialId, L"a@b_1A2B");
  EXPECT_EQ(r.keyForFurniture, L"a@b_1A2B");
  EXPECT_EQ(r.instanceIdText, L"1A2B3C4D-1111-4000-8000-000000000002");
}

TEST_F(Conversion, TextureUsagesSetAmountsTypesAndRecords) {
  // Bump (amount 50), emission (amount 50), environment, and a switched-off roughness channel.
  // Rhino 8 examines 24 usages and scales amounts into the record; Rhino 7 examines diffuse,
  // transparency, bump and environment only, and a bump texture leaves Normal at its default.
  struct {
    float normal, light;
    std::vector<TextureType> textures;
  } const expectedBumpy[] = {
      /* Rhino 8 */ {0.5f, 50.0f, {TextureType::NormalTexture, TextureType::EmissiveTexture}},
      /* Rhino 7 */ {0.1f, 10.0f, {TextureType::NormalTexture}}};
  const auto& e = expectedBumpy[kRhino7 ? 1 : 0];
  NimbMaterialRecord bumpy = convert("bumpy");
  EXPECT_FLOAT_EQ(bumpy.normal, e.normal);
  EXPECT_EQ(bumpy.light, e.light);
  std::vector<TextureType> types;
  for (const auto& t : bumpy.textures) types.push_back(t->type);
  EXPECT_EQ(types, e.textures);  // environment has no slot; the switched-off channel is skipped
  EXPECT_FLOAT_EQ(bumpy.roughness, 0.0f);  // the switched-off roughness channel set nothing

  // A transparency texture alone makes the material type 6.
  EXPECT_EQ(convert("see-through").type, 6);
  EXPECT_EQ(convert("alpha").type, kRhino7 ? 0 : 6);  // the alpha usage is not examined by Rhino 7

  // Only the mapping reported for "diffuse alpha" is kept.
  reports.clear();
  NimbMaterialRecord d = convert("diffuse alpha");
  EXPECT_EQ(d.type, 6);
  // A diffuse texture replaces the tint, so the diffuse colour is sent as white.
  EXPECT_EQ(d.diffuseColor, L"#FFFFFF");
  ASSERT_EQ(d.textures.size(), 1u);
  EXPECT_TRUE(d.textures[0]->localUV);
  EXPECT_EQ(d.textures[0]->repeatU, 2.0f);
  EXPECT_EQ(d.textures[0]->repeatV, 3.0f);
  // A repeat of (2, 3) is reported once, as a Repeat mapping.
  EXPECT_EQ(reports, std::vector<Nimb::Stats::TextureMapping>{Nimb::Stats::TextureMapping::Repeat});

  // Of the plain material's two textures, only the one that is on is converted. Its
  // useDiffuseAlpha flag reaches the texture's useAlpha and makes the type 6.
  NimbMaterialRecord p = convert("plain textured");
  ASSERT_EQ(p.textures.size(), 1u);
  EXPECT_TRUE(p.textures[0]->useAlpha);
  EXPECT_TRUE(p.textures[0]->localUV);
  EXPECT_EQ(p.type, 6);
}

// The renderer turns textures the other way and counts V downwards: a texture's rotation is sent
// negated and its V offset flipped, from an RDK texture and from a texture of the plain material.
TEST_F(Conversion, TextureRotationGoesOutNegatedWithItsVOffsetFlipped) {
  // The RDK texture turned 90 decomposes, as in the quarter-turn case above, to an offset of (0,
  // 1): it goes out at -90 with V flipped to -1. The plain texture at -90 gives (-1, 0): it goes
  // out at 90 with U -1 and V 0.
  const struct {
    const char* material;
    float rotation, offsetU, offsetV;
  } cases[] = {{"turned", -90.0f, 0.0f, -1.0f}, {"plain turned", 90.0f, -1.0f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.material);
    NimbMaterialRecord r = convert(c.material);
    ASSERT_EQ(r.textures.size(), 1u);
    const NimbTextureRecord& t = *r.textures[0];
    EXPECT_TRUE(t.localUV);
    EXPECT_NEAR(t.rotation, c.rotation, 1e-4);
    EXPECT_NEAR(t.offsetU, c.offsetU, 1e-6);
    EXPECT_NEAR(t.offsetV, c.offsetV, 1e-6);
    EXPECT_NEAR(t.repeatU, 1.0f, 1e-6);
    EXPECT_NEAR(t.repeatV, 1.0f, 1e-6);
  }
}

// Sends the default record through a recording session and compares the call log line by line.
// Every call names the material id first, and the nineteen calls come in a fixed order.
// textureCalls and the cache test count on that number.
TEST(SendMaterial, DefaultRecordGoldenCallLog) {
  nimbtest::RecorderSession s;
  auto r = makeDefaultMaterialRecord();
  r->materialId = L"DefaultMaterial_AF1E";
  r->name = L"DefaultMaterial";
  r->keyForFurniture = L"_0000";
  sendMaterial(s, *r);
  for (const auto& c : nimbrecorder::calls(s)) {
    if (!c.texts.empty()) {
      EXPECT_EQ(c.texts[0], "DefaultMaterial_AF1E");
    }
  }
  // The quoted material id that follows the call name in each described call.
  const std::string m = " 'DefaultMaterial_AF1E'";
  const std::vector<std::string> expected = {"NimbResetMaterial" + m,
                                             "NimbAddMaterial" + m,
                                             "NimbSetMaterialType" + m + " 0",
                                             "NimbSetMaterialStringProperty" + m + " 'name' 'DefaultMaterial'",
                                             "NimbSetMaterialStringProperty" + m + " 'Diffuse (Color)' 'FFFFFF'",
                                             "NimbSetMaterialFloatProperty" + m + " 'Roughness Map (opacity)' 0.4f",
                                             "NimbSetMaterialFloatProperty" + m + " 'Specular' 0.3f",
                                             "NimbSetMaterialFloatProperty" + m + " 'Metallic' 0f",
                                             "NimbSetMaterialFloatProperty" + m + " 'Normal Map (opacity)' 0.1f",
                                             "NimbSetMaterialFloatProperty" + m + " 'AOIntensity' 0f",
                                             "NimbSetMaterialFloatProperty" + m + " 'Opacity ' 1f",
                                             "NimbSetMaterialFloatProperty" + m + " 'Refraction' 1.52f",
                                             "NimbSetMaterialIntProperty" + m + " 'EmissiveSwitcher' 0",
                                             "NimbSetMaterialIntProperty" + m + " 'Global_UV' 1",
                                             "NimbSetMaterialFloatProperty" + m + " 'Light' 0f",
                                             "NimbSetMaterialStringProperty" + m + " 'Emissive Color' '000000'",
                                             "NimbSetMaterialIntProperty" + m + " 'UV_Repair' 0",
                                             "NimbSetMaterialIntProperty" + m + " 'MaintainUV' 1",
                                             "NimbSetMaterialStringProperty" + m + " 'KeyForFurniture' '_0000'"};
  EXPECT_EQ(nimbtest::describeAll(s), expected);
}

// Property names sent for one texture, after the material's own 19 calls.
std::vector<std::string> textureCalls(const NimbTextureRecord& t) {
  nimbtest::RecorderSession s;
  NimbMaterialRecord r;
  r.textures.push_back(std::make_unique<NimbTextureRecord>(t));
  sendMaterial(s, r);
  std::vector<std::string> names;
  auto calls = nimbrecorder::calls(s);
  // Starts at index 19, the number of calls the golden log shows for the material itself. If that
  // count changes, this offset must change with it.
  for (std::size_t i = 19; i < calls.size(); ++i) {
    std::string v = calls[i].texts.size() > 2 ? calls[i].texts[2]
                    : !calls[i].ints.empty()  ? std::to_string(calls[i].ints[0])
                                              : fmt::format("{}", calls[i].floats.at(0));
    names.push_back(calls[i].texts.at(1) + "=" + v);
  }
  return names;
}

// Each texture type has its own property names and suffix. Diffuse alone sends the colour
// adjustments, emissive sends the mask and its UV settings, and height sends only its map.
TEST(SendMaterial, TextureSlots) {
  NimbTextureRecord diffuse;
  diffuse.filled = true;
  diffuse.filePath = L"/t/d.png";
  EXPECT_EQ(textureCalls(diffuse),
            (std::vector<std::string>{"Diffuse Map=/t/d.png", "IsInverted_D=0", "Contrast_Tex=0", "HueShift_Tex=0",
                                      "Saturation_Tex=0", "Brightness_Tex=0", "Local_UV_D=1", "UV_Repair_D=0",
                                      "Utiling_D=1", "Vtiling_D=1", "Xmove_D=0", "Ymove_D=0", "UVAngle_D=0"}));
  NimbTextureRecord emissive = diffuse;
  emissive.type = TextureType::EmissiveTexture;
  EXPECT_EQ(textureCalls(emissive),
            (std::vector<std::string>{"EmissiveMask=/t/d.png", "IsInverted_EM=0", "Local_UV_EM=1", "UV_Repair_EM=0",
                                      "Utiling_EM=1", "Vtiling_EM=1", "Xmove_EM=0", "Ymove_EM=0", "UVAngle_EM=0"}));
  NimbTextureRecord opacity = diffuse;
  opacity.type = TextureType::OpacityTexture;
  EXPECT_EQ(textureCalls(opacity).front(), "OpacityMap=/t/d.png");
  EXPECT_EQ(textureCalls(opacity).back(), "UVAngle_T=0");
  NimbTextureRecord height = diffuse;
  height.type = TextureType::HeightTexture;
  EXPECT_EQ(textureCalls(height), std::vector<std::string>{"Height Map=/t/d.png"});
  NimbTextureRecord unfilled;
  unfilled.type = TextureType::NormalTexture;
  // A texture that is not filled sends just its map property with an empty path.
  EXPECT_EQ(textureCalls(unfilled), std::vector<std::string>{"Normal Map One="});
}

// The type 12 has no slot, so sendMaterial throws a runtime_error that names the number. This
// happens only after all nineteen material calls have gone out, so a caller that catches it cannot
// assume nothing was sent.
TEST(SendMaterial, UnknownTextureTypeThrowsAfterTheMaterialCalls) {
  nimbtest::RecorderSession s;
  NimbMaterialRecord r;
  auto bad = std::make_unique<NimbTextureRecord>();
  bad->type = static_cast<TextureType>(12);
  r.textures.push_back(std::move(bad));
  try {
    sendMaterial(s, r);
    // Reached only if sendMaterial returned without throwing.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Invalid TextureType 12");
  }
  EXPECT_EQ(nimbrecorder::calls(s).size(), 19u);
}

// Checks the send cache. Before Brick is sent, getRdkMtlId returns "_0000"; afterwards it returns
// Brick's material id. A second send with false adds no calls, and a send with true repeats all
// 32.
TEST(SendMaterial, OneTexturedMaterialThroughTheCache) {
  DocFixture f(R"({"materials": [{"name": "Brick", "id": "ABCD0000-0000-4000-8000-000000000001",
    "textures": [{"usage": "diffuse", "file": "/nowhere/brick.png", "repeat": [4, 2]}]}]})");
  nimbtest::RecorderSession s;
  RhinoRenderBuilder builder(f.doc, s);
  const CRhRdkMaterial* brick = f.material("Brick");
  EXPECT_EQ(builder.getRdkMtlId(brick), L"_0000");
  builder.sendMaterialCached(brick, false);
  builder.sendMaterialCached(brick, false);  // already sent: no calls
  auto calls = nimbrecorder::calls(s);
  // The nineteen material calls plus the thirteen that TextureSlots lists for a diffuse texture.
  ASSERT_EQ(calls.size(), 19u + 13u);
  EXPECT_EQ(calls[0].texts[0], "Brick_ABCD");
  // Index 4 is the 'Diffuse (Color)' property, the fifth call in the golden order.
  EXPECT_EQ(calls[4].texts[2], "#FFFFFF");  // the diffuse texture untints the colour
  EXPECT_EQ(calls[19].texts[1], "Diffuse Map");
  EXPECT_EQ(calls[19].texts[2], "/nowhere/brick.png");
  // Index 27 is 19 + 8: Utiling_D is the ninth diffuse texture call, and it carries the U repeat
  // of 4.
  EXPECT_EQ(calls[27].texts[1], "Utiling_D");
  EXPECT_EQ(calls[27].floats[0], 4.0f);
  EXPECT_EQ(builder.getRdkMtlId(brick), L"Brick_ABCD");
  builder.sendMaterialCached(brick, true);
  // The forced resend doubles the log, so it sends exactly what the first send did.
  EXPECT_EQ(nimbrecorder::calls(s).size(), 2 * calls.size());
  builder.sendMaterialCached(nullptr, false);  // a document without default material: nothing sent
  EXPECT_EQ(nimbrecorder::calls(s).size(), 2 * calls.size());
}

// A document built without a default material gives a null default material. sendMaterialCached
// passes over that null, as the cache test shows.
TEST(DefaultMaterial, MissingDefaultIsNullAndSkipped) {
  DocFixture f(R"({"defaultMaterial": false})");
  RhinoRenderBuilder builder(f.doc, nullptr);
  EXPECT_EQ(builder.defaultMaterial(), nullptr);
}

}  // namespace
