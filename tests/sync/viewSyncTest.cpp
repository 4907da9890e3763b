// View sync: the camera entity per projection, the renderer-version switch, the 17 ms throttle
// driven by a test clock, and the watcher's life with the controller.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "nimbCameraSender.h"
#include "nimbPluginRecorder.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "viewSyncController.h"

namespace {

// A camera at (1, 2, 3) looking along +Y with Z up, frustum 2 wide and 1.5 high at distance 1.
ON_Viewport makeViewport(ON::view_projection projection, bool twoPoint = false, double left = -1, double right = 1,
                         double bottom = -0.75, double top = 0.75) {
  ON_Viewport vp;
  vp.SetProjection(projection);
  vp.SetCameraLocation(ON_3dPoint(1, 2, 3));
  vp.SetCameraDirection(ON_3dVector(0, 1, 0));
  vp.SetCameraUp(ON_3dVector(0, 0, 1));
  vp.SetFrustum(left, right, bottom, top, 1, 1000);
  vp.SetCameraUpLock(twoPoint);
  return vp;
}

// One library call written compactly: "name prop=value..." (camera entity calls only show the
// property and its value; floats rounded to 3 decimals).
std::string describe(const nimbrecorder::Call& c) {
  auto num = [](float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(f));
    std::string s = buf;
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s == "-0" ? std::string("0") : s;
  };
  std::string out = c.name;
  if (c.name == "NimbSetEntityIntProperty") {
    out = c.texts.at(1) + "=" + std::to_string(c.ints.at(1));
  } else if (c.name == "NimbSetEntityFloatProperty") {
    out = c.texts.at(1) + "=" + num(c.floats.at(0));
  } else if (c.name == "NimbSetEntityFloatArrayProperty") {
    out = c.texts.at(1) + "=[";
    for (std::size_t i = 0; i < c.floats.size(); ++i) out += (i ? "," : "") + num(c.floats[i]);
    out += "]#" + std::to_string(c.ints.at(1));
  } else if (c.name == "SendCameraTransformFov") {
    out += " [";
    for (std::size_t i = 0; i < 9; ++i) out += (i ? "," : "") + num(c.floats[i]);
    out += "] fov=" + num(c.floats.at(9));
  }
  return out;
}

std::vector<std::string> describeAll(void* session) {
  std::vector<std::string> out;
  for (const auto& c : nimbrecorder::calls(session)) out.push_back(describe(c));
  return out;
}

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

class CameraSendTest : public testing::Test {
 protected:
  void SetUp() override {
    nimbrecorder::reset();
    session = CreateSession();
  }
  void TearDown() override { DestroySession(session); }
  void* session = nullptr;
};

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
  nimbrecorder::reset();
  session = CreateSession();
  sendCamera(mode, c.last, session, 100.0f);
  EXPECT_EQ(describeAll(session), c.expected);
  EXPECT_EQ(mode, c.modeAfter);
  expectCameraEntityCalls(session);
}

const ON_Viewport kPerspective = makeViewport(ON::perspective_view);
const ON_Viewport kParallel = makeViewport(ON::parallel_view);
const ON_Viewport kTwoPoint = makeViewport(ON::perspective_view, true, -0.5, 1.5, -0.25, 1.25);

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

// A live-sync session as view sync sees it.
struct FakeEngine : ViewSyncEngine {
  NimbSession sessionHandle() const override { return session; }
  float unitScale() const override { return scale; }
  NimbSession session = nullptr;
  float scale = 100.0f;
};

// A document with one active view, a controller on a test clock, and the recorder.
class ViewSyncTest : public testing::Test {
 protected:
  void SetUp() override {
    nimbrecorder::reset();
    engine.session = CreateSession();
    doc = rhinohost::openEmptyDocument();
    rhinohost::setActiveDocument(doc);
    view = rhinohost::createView(doc, kPerspective, 800, 600);
    rhinohost::setActiveView(doc, view);
  }
  void TearDown() override {
    controller.reset();
    rhinohost::closeDocument(doc);
    DestroySession(engine.session);
  }
  void makeController() {
    controller = std::make_unique<ViewSyncController>(engine, [this] { return nowNs; });
  }
  int cameraSends() {
    int n = 0;
    for (const auto& name : nimbrecorder::callNames(engine.session)) {
      n += name == "NimbSendCamera" || name == "SendCameraTransformFov";
    }
    return n;
  }
  // Moves the clock to t milliseconds and raises a view change.
  void changeViewAt(int ms) {
    nowNs = static_cast<std::int64_t>(ms) * 1'000'000;
    rhinohost::fireViewModified(view);
  }

  FakeEngine engine;
  CRhinoDoc* doc = nullptr;
  CRhinoView* view = nullptr;
  std::int64_t nowNs = 0;
  std::unique_ptr<ViewSyncController> controller;
};

TEST_F(ViewSyncTest, ChangesWithin17msOfTheLastSendAreDropped) {
  makeController();  // created at 0 ms
  controller->enable();
  changeViewAt(0);  // within 17 ms of the creation
  EXPECT_EQ(cameraSends(), 0);
  changeViewAt(20);
  EXPECT_EQ(cameraSends(), 1);
  changeViewAt(30);  // 10 ms after the last send: dropped, not deferred
  EXPECT_EQ(cameraSends(), 1);
  changeViewAt(36);  // 16.x ms: still dropped
  EXPECT_EQ(cameraSends(), 1);
  changeViewAt(37);  // exactly 17 ms after the send
  EXPECT_EQ(cameraSends(), 2);
  changeViewAt(40);
  EXPECT_EQ(cameraSends(), 2);
}

TEST_F(ViewSyncTest, SendNowIgnoresTheThrottleAndDoesNotMoveIt) {
  makeController();
  controller->enable();
  changeViewAt(20);
  ASSERT_EQ(cameraSends(), 1);
  nowNs = 25'000'000;
  controller->sendCameraNow();
  EXPECT_EQ(cameraSends(), 2);
  changeViewAt(37);  // 17 ms after the throttled send, 12 after the forced one
  EXPECT_EQ(cameraSends(), 3);
}

TEST_F(ViewSyncTest, SendsTheActiveViewportOfTheMovedCamera) {
  makeController();
  controller->enable();
  nowNs = 50'000'000;
  ON_Viewport moved = kParallel;
  rhinohost::moveCamera(view, moved);
  auto calls = describeAll(engine.session);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "projection_mode=8"), calls.end());
  EXPECT_EQ(controller->lastProjectionModeSent(), 8);
}

TEST_F(ViewSyncTest, OldRendererGetsTheLegacyCallForEveryProjection) {
  nimbrecorder::setRenderVersion(L"2.6.9.9999");
  makeController();
  for (const ON_Viewport& vp : {kPerspective, kParallel, kTwoPoint}) {
    view->ActiveViewport().SetVP(vp);
    controller->sendCameraNow();
  }
  EXPECT_EQ(nimbrecorder::callNames(engine.session), std::vector<std::string>(3, "SendCameraTransformFov"));
  EXPECT_EQ(controller->lastProjectionModeSent(), ViewSyncController::kNoProjectionMode);
}

TEST_F(ViewSyncTest, NothingIsSentWithoutActiveViewOrDocument) {
  makeController();
  controller->enable();
  rhinohost::setActiveView(doc, nullptr);
  controller->sendCameraNow();
  changeViewAt(100);
  rhinohost::setActiveDocument(nullptr);
  controller->sendCameraNow();
  changeViewAt(200);
  EXPECT_EQ(cameraSends(), 0);
  rhinohost::setActiveDocument(doc);
}

TEST_F(ViewSyncTest, DisabledOrDestroyedControllerNoLongerWatches) {
  const int before = rhinohost::viewModifiedWatcherCount();
  makeController();
  EXPECT_EQ(rhinohost::viewModifiedWatcherCount(), before) << "not watching before enable";
  controller->enable();
  EXPECT_EQ(rhinohost::viewModifiedWatcherCount(), before + 1);
  controller->disable();
  changeViewAt(100);
  EXPECT_EQ(cameraSends(), 0);
  controller->enable();
  changeViewAt(200);
  EXPECT_EQ(cameraSends(), 1);
  controller.reset();
  EXPECT_EQ(rhinohost::viewModifiedWatcherCount(), before);
  changeViewAt(300);
  EXPECT_EQ(cameraSends(), 1);
}

}  // namespace
