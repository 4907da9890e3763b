// Rhino 8 view sync: the renderer-version switch, the 17 ms throttle driven by a test clock, and
// the view-modified watcher's life with the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cameraTestSupport.h"
#include "nimbPluginRecorder.h"
#include "recordedCalls.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "viewSyncController.h"
#include "viewSyncFixture.h"

namespace {

using namespace cameratest;

// A document with one active view, a controller on a test clock, and the recorder.
class ViewSyncTest : public nimbtest::ViewSyncFixture {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    openActiveView(kPerspective);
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

  std::int64_t nowNs = 0;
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
  auto calls = nimbtest::describeAll(engine.session);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "NimbSetEntityIntProperty '' 'projection_mode' 0 8"), calls.end());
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
