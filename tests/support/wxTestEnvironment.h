// Test helper: starts the module's MFC application object, and with it wxWidgets, for a test
// program that shows real windows (run under a display, e.g. xvfb-run). Header-only; the program
// registers it in its own main with ::testing::AddGlobalTestEnvironment.
#pragma once

#include <gtest/gtest.h>

#include "mfcHost.h"
#include "nimbWxApp.h"

namespace nimbtest {

class WxEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    nimbMfcWinApp();  // the module's application object
    started = mfchost::startApplications();
  }
  void TearDown() override { mfchost::stopApplications(); }
  // False without a display: wxWidgets did not start, and window tests skip.
  static inline bool started = false;
};

}  // namespace nimbtest
