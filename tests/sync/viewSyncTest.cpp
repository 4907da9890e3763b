// Camera sending: the camera entity per projection, the unit scale and the legacy call.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cameraTestSupport.h"
#include "nimbCameraSender.h"
#include "nimbPluginRecorder.h"
#include "recordedCalls.h"
#include "recorderSession.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "testSupport.h"
#include "viewSyncController.h"

namespace {

using namespace cameratest;

using nimbtest::kRhino7;

// Every entity call of the camera uses kind 0 and the empty id.
void expectCameraEntityCalls(void* session) {
  for (const auto& c : nimbrecorder::calls(session)) {
    if (c.name.rfind("NimbSetEntity", 0) == 0 || c.name == "NimbResetEntityProperty") {
      EXPECT_EQ(c.ints.at(0), 0) << c.name;
      EXPECT_EQ(c.texts.at(0), "") << c.name;
    }
  }
}

// Camera calls as recorded: the camera is entity kind 0 with the empty id.
const std::string kReset = "NimbResetEntityProperty '' 0";
std::string intProperty(const std::string& name, int value) {
  return "NimbSetEntityIntProperty '' '" + name + "' 0 " + std::to_string(value);
}
std::string floatProperty(const std::string& name, const std::string& value) {
  return "NimbSetEntityFloatProperty '' '" + name + "' 0 " + value;
}
std::string arrayProperty(const std::string& name, int count, const std::string& values) {
  return "NimbSetEntityFloatArrayProperty '' '" + name + "' 0 " + std::to_string(count) + " " + values;
}

const std::string kTransform = arrayProperty("transform", 9, "200f 100f 300f 1f 0f 0f 0f 0f 1f");
std::vector<std::string> perspectiveBlock(const std::string& fovH, const std::string& fovV) {
  return {kReset,
          intProperty("projection_mode", 0),
          kTransform,
          floatProperty("fov_h", fovH),
          floatProperty("fov_v", fovV),
          "NimbSendCamera",
          kReset};
}
// The frustum 2 wide and 1.5 high at distance 1, centred on the camera direction.
const std::vector<std::string> kPerspectiveBlock = perspectiveBlock("90f", "73.73979f");
// The two-point view's frustum, as wide and high but shifted right by 0.5 and up by 0.5 (P[0][2]
// = 0.5, P[1][2] = 2/3). Its camera half angles reach its far edges, 1.5 right and 1.25 up
// (2 atan 1.5 and 2 atan 1.25); its clip transform's diagonal gives the unshifted 90 and 73.7
// degrees. A perspective camera sent for the view carries the half angles; the two-point camera
// carries its deliverable's own form: Rhino 8 the clip transform's, Rhino 7 the half angles.
const std::vector<std::string> kPerspectiveOfTwoPointBlock = perspectiveBlock("112.619865f", "102.68038f");
const std::vector<std::string> kTwoPointBlock = {kReset,
                                                 intProperty("projection_mode", 1),
                                                 arrayProperty("two_point_perspective_shift", 2, "-0.25f 0.33333334f"),
                                                 arrayProperty("two_point_perspective_scale", 5, "0f 0f 1f 0f 0f"),
                                                 kTransform,
                                                 floatProperty("fov_h", kRhino7 ? "112.619865f" : "90f"),
                                                 floatProperty("fov_v", kRhino7 ? "102.68038f" : "73.73979f"),
                                                 "NimbSendCamera",
                                                 kReset};
// A parallel camera stands back along its direction so that 5 degrees cover the view's width
// (target distance 500.5 without a target point, half width 1 over tan 2.5 degrees).
const std::vector<std::string> kParallelBlock = {
    kReset,
    intProperty("projection_mode", 8),
    arrayProperty("transform", 9, "47959.625f 100f 300f 1f 0f 0f 0f 0f 1f"),
    floatProperty("orthogonal_width", "200f"),
    "NimbSendCamera",
    kReset};

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class CameraSendTest : public nimbtest::RecorderTest {};

// A sequence of viewports sent one after the other, and the calls of the last one only.
struct SequenceCase {
  const char* name;
  std::vector<ON_Viewport> before;
  ON_Viewport last;
  std::vector<std::string> expected;
  int modeAfter;
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

class CameraSequenceTable : public CameraSendTest, public testing::WithParamInterface<SequenceCase> {};

TEST_P(CameraSequenceTable, SendsTheBlocksOfTheProjection) {
  const SequenceCase& c = GetParam();
  int mode = ViewSyncController::kNoProjectionMode;
  for (const auto& vp : c.before) sendCamera(mode, vp, session, 100.0f);
  session = nimbtest::openRecordedSession();
  sendCamera(mode, c.last, session, 100.0f);
  EXPECT_EQ(nimbtest::describeAll(session), c.expected);
  EXPECT_EQ(mode, c.modeAfter);
  expectCameraEntityCalls(session);
}

INSTANTIATE_TEST_SUITE_P(
    Projections, CameraSequenceTable,
    testing::Values(SequenceCase{"perspective", {}, kPerspective, kPerspectiveBlock, 0},
                    SequenceCase{"parallel_has_width_and_no_fov", {}, kParallel, kParallelBlock, 8},
                    SequenceCase{"two_point_after_parallel_sends_perspective_first",
                                 {kParallel},
                                 kTwoPoint,
                                 concat({kPerspectiveOfTwoPointBlock, kTwoPointBlock}),
                                 1},
                    SequenceCase{"two_point_first_of_all_sends_perspective_first",
                                 {},
                                 kTwoPoint,
                                 concat({kPerspectiveOfTwoPointBlock, kTwoPointBlock}),
                                 1},
                    SequenceCase{"second_two_point_sends_only_itself", {kTwoPoint}, kTwoPoint, kTwoPointBlock, 1},
                    SequenceCase{"perspective_after_two_point", {kTwoPoint}, kPerspective, kPerspectiveBlock, 0}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

// The renderer camera: axes X and Y swapped, the position (only) scaled to centimetres.
struct ScaleCase {
  const char* name;
  float scale;
  std::string transform;
  std::string width;
};
void PrintTo(const ScaleCase& c, std::ostream* os) { *os << c.name; }
class CameraScaleTable : public CameraSendTest, public testing::WithParamInterface<ScaleCase> {};

TEST_P(CameraScaleTable, PositionAndWidthFollowTheUnitScale) {
  int mode = ViewSyncController::kNoProjectionMode;
  sendCamera(mode, kPerspective, session, GetParam().scale);
  sendCamera(mode, kParallel, session, GetParam().scale);
  auto calls = nimbtest::describeAll(session);
  ASSERT_EQ(calls.size(), 13u);
  EXPECT_EQ(calls[2], GetParam().transform);
  EXPECT_EQ(calls[10], GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(
    Units, CameraScaleTable,
    testing::Values(ScaleCase{"metres", 100.0f, kTransform, floatProperty("orthogonal_width", "200f")},
                    ScaleCase{"millimetres", 0.1f, arrayProperty("transform", 9, "0.2f 0.1f 0.3f 1f 0f 0f 0f 0f 1f"),
                              floatProperty("orthogonal_width", "0.2f")},
                    ScaleCase{"inches", 2.54f, arrayProperty("transform", 9, "5.08f 2.54f 7.62f 1f 0f 0f 0f 0f 1f"),
                              floatProperty("orthogonal_width", "5.08f")}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST_F(CameraSendTest, LegacyCameraCarriesTheConvertedFieldOfView) {
  sendLegacyCamera(kPerspective, session, 100.0f);
  EXPECT_EQ(nimbtest::describeAll(session),
            std::vector<std::string>{"SendCameraTransformFov 200f 100f 300f 1f 0f 0f 0f 0f 1f 90f"});
}

TEST_F(CameraSendTest, ViewportWithoutFrustumSendsFiniteNumbers) {
  ON_Viewport vp;  // no frustum: no angles, no clip transform
  int mode = ViewSyncController::kNoProjectionMode;
  sendCamera(mode, vp, session, 100.0f);
  for (const auto& c : nimbrecorder::calls(session)) {
    for (float f : c.floats) EXPECT_TRUE(std::isfinite(f)) << c.name;
  }
}

}  // namespace
