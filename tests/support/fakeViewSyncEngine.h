// Test helper: a live-sync session as view sync sees it, with the session and unit scale set by
// the test. Header-only.
#pragma once

#include "viewSyncController.h"

namespace nimbtest {

struct FakeViewSyncEngine : ViewSyncEngine {
  NimbSession sessionHandle() const override { return session; }
  float unitScale() const override { return scale; }
  NimbSession session = nullptr;
  float scale = 100.0f;  // renderer centimetres per model unit: a metre model
};

}  // namespace nimbtest
