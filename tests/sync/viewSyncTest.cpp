// Camera sending: the camera entity per projection, the unit scale and the legacy call.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cameraTestSupport.h"
#include "nimbCameraSender.h"
#include "nimbPluginRecorder.h"
#include "recorderSession.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "viewSyncController.h"

namespace {

using namespace cameratest;

// Every entity call of the camera uses kind 0 and the empty id.
void expectCameraEntityCalls(void* session) {
  for (const auto& c : nimbrecorder::calls(session)) {
    if (c.name.rfind("NimbSetEntity", 0) == 0 || c.name == "NimbResetEntityProperty") {
      EXPECT_EQ(c.ints.at(0), 0) << c.name;
      EXPECT_EQ(c.texts.at(0), "") << c.name;
    }
  }
}

const std::string kTransform = "transform=[200,100,300,1,0,0,0,0,1]#9";
const std::vector<std::string> kPerspectiveBlock = {
    "NimbResetEntityProperty", "projection_mode=0",      kTransform, "fov_h=90", "fov_v=73.74",
    "NimbSendCamera",          "NimbResetEntityProperty"};
// Frustum shifted right by 0.5 and up by 0.5: P[0][2] = 0.5, P[1][2] = 2/3.
const std::vector<std::string> kTwoPointBlock = {"NimbResetEntityProperty",
                                                 "projection_mode=1",
                                                 "two_point_perspective_shift=[-0.25,0.333]#2",
                                                 "two_point_perspective_scale=[0,0,1,0,0]#5",
                                                 kTransform,
                                                 "fov_h=90",
                                                 "fov_v=73.74",
                                                 "NimbSendCamera",
                                                 "NimbResetEntityProperty"};
// A parallel camera stands back along its direction so that 5 degrees cover the view's width
// (target distance 500.5 without a target point, half width 1 over tan 2.5 degrees).
const std::vector<std::string> kParallelBlock = {
    "NimbResetEntityProperty", "projection_mode=8", "transform=[47959.625,100,300,1,0,0,0,0,1]#9",
    "orthogonal_width=200",    "NimbSendCamera",    "NimbResetEntityProperty"};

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
  EXPECT_EQ(describeAll(session), c.expected);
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
                                 concat({kPerspectiveBlock, kTwoPointBlock}),
                                 1},
                    SequenceCase{"two_point_first_of_all_sends_perspective_first",
                                 {},
                                 kTwoPoint,
                                 concat({kPerspectiveBlock, kTwoPointBlock}),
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
  auto calls = describeAll(session);
  ASSERT_EQ(calls.size(), 13u);
  EXPECT_EQ(calls[2], GetParam().transform);
  EXPECT_EQ(calls[10], GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(
    Units, CameraScaleTable,
    testing::Values(ScaleCase{"metres", 100.0f, kTransform, "orthogonal_width=200"},
                    ScaleCase{"millimetres", 0.1f, "transform=[0.2,0.1,0.3,1,0,0,0,0,1]#9", "orthogonal_width=0.2"},
                    ScaleCase{"inches", 2.54f, "transform=[5.08,2.54,7.62,1,0,0,0,0,1]#9", "orthogonal_width=5.08"}),
    [](const testing::TestParamInfo<ScaleCase>& info) { return std::string(info.param.name); });

TEST_F(CameraSendTest, LegacyCameraCarriesTheConvertedFieldOfView) {
  sendLegacyCamera(kPerspective, session, 100.0f);
  EXPECT_EQ(describeAll(session), std::vector<std::string>{"SendCameraTransformFov [200,100,300,1,0,0,0,0,1] fov=90"});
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
