// Test helpers for view sync: a live-sync session as view sync sees it, and a fixture with a
// recorded session, a document with one active view and the controller under test. Header-only.
#pragma once

#include <memory>

#include "recorderSession.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"
#include "viewSyncController.h"

namespace nimbtest {

// The session and unit scale are set by the test.
struct FakeViewSyncEngine : ViewSyncEngine {
  NimbSession sessionHandle() const override { return session; }
  float unitScale() const override { return scale; }
  NimbSession session = nullptr;
  float scale = 100.0f;  // renderer centimetres per model unit: a metre model
};

// The engine runs on the recorded `session`; a fixture's SetUp calls RecorderTest::SetUp() and
// then openActiveView with the camera its tests start from. The controller is the test's to make.
class ViewSyncFixture : public RecorderTest {
 protected:
  void openActiveView(const ON_Viewport& camera) {
    engine.session = session;
    doc = rhinohost::openEmptyDocument();
    rhinohost::setActiveDocument(doc);
    view = rhinohost::createView(doc, camera, 800, 600);
    rhinohost::setActiveView(doc, view);
  }
  void TearDown() override {
    controller.reset();
    rhinohost::closeDocument(doc);
    RecorderTest::TearDown();
  }

  FakeViewSyncEngine engine;
  CRhinoDoc* doc = nullptr;
  CRhinoView* view = nullptr;
  std::unique_ptr<ViewSyncController> controller;
};

}  // namespace nimbtest
