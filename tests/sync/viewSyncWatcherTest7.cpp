// Rhino 7 view sync: the poller thread sends the active viewport's camera when its box changed.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "nimbPluginRecorder.h"
#include "rhinoHost.h"
#include "rhinoHostView.h"
#include "rhinoSdk.h"
#include "viewSyncController.h"
#include "viewSyncFixture.h"

namespace {

ON_Viewport cameraAt(double x) {
  ON_Viewport vp;
  vp.SetCameraLocation(ON_3dPoint(x, 0, 0));
  vp.SetCameraDirection(ON_3dVector(0, 1, 0));
  vp.SetCameraUp(ON_3dVector(0, 0, 1));
  vp.SetFrustum(-1, 1, -0.75, 0.75, 1, 1000);
  return vp;
}

class CameraPollerTest : public nimbtest::ViewSyncFixture {
 protected:
  void SetUp() override {
    RecorderTest::SetUp();
    openActiveView(cameraAt(0));
    controller = std::make_unique<ViewSyncController>(engine);
  }
  int cameraSends() {
    int n = 0;
    for (const auto& name : nimbrecorder::callNames(engine.session)) n += name == "NimbSendCamera";
    return n;
  }
  // Waits (at most two seconds) until the poller has sent `count` cameras.
  bool waitForSends(int count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (cameraSends() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return cameraSends() >= count;
  }
};

TEST_F(CameraPollerTest, SendsTheCameraAtTheFirstPollAndAfterEveryChange) {
  CRhinoView* other = rhinohost::createView(doc, cameraAt(5), 800, 600);
  controller->enable();
  ASSERT_TRUE(waitForSends(1)) << "the remembered box starts empty";
  // An unchanged viewport is not sent again (several polls pass in the pause and after it).
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(cameraSends(), 1);
  // Another view whose viewport has another box becomes active.
  rhinohost::setActiveView(doc, other);
  EXPECT_TRUE(waitForSends(2));
  controller->disable();
  EXPECT_EQ(cameraSends(), 2);
}

// A still view costs the poller a few polls, not a spinning core: polls are counted (each asks
// for the active view once) over a stretch in which nothing moves. Back to back they ran in the
// hundreds of thousands per second; with the pause they are a few hundred at most.
TEST_F(CameraPollerTest, AStillViewIsPolledAFewTimesNotSpunOn) {
  CRhinoView* other = rhinohost::createView(doc, cameraAt(3), 800, 600);
  controller->enable();
  ASSERT_TRUE(waitForSends(1));
  const long long before = rhinohost::activeViewCallCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const long long polls = rhinohost::activeViewCallCount() - before;
  EXPECT_GT(polls, 0) << "the poller still polls";
  EXPECT_LT(polls, 100) << "the poller pauses between polls that find no change";
  EXPECT_EQ(cameraSends(), 1);

  // A change of the camera shown is still sent at the next poll.
  rhinohost::setActiveView(doc, other);
  EXPECT_TRUE(waitForSends(2));
  controller->disable();
}

TEST_F(CameraPollerTest, WithoutActiveDocumentThePollerEndsUntilEnabledAgain) {
  rhinohost::setActiveDocument(nullptr);
  controller->enable();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cameraSends(), 0);
  rhinohost::setActiveDocument(doc);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cameraSends(), 0) << "the ended poller does not come back by itself";
  controller->disable();
  controller->enable();
  EXPECT_TRUE(waitForSends(1));
}

TEST_F(CameraPollerTest, SendNowSendsOnceWithoutThePoller) {
  controller->sendCameraNow();
  EXPECT_EQ(cameraSends(), 1);
  rhinohost::setActiveView(doc, nullptr);
  controller->sendCameraNow();
  EXPECT_EQ(cameraSends(), 1);
}

TEST_F(CameraPollerTest, DestroyingAPollingControllerStopsIt) {
  controller->enable();
  ASSERT_TRUE(waitForSends(1));
  controller.reset();
  const int sends = cameraSends();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(cameraSends(), sends);
}

}  // namespace
