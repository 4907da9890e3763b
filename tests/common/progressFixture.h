// A document, a settable clock and the recorded meter calls for the progress tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "progressCallback.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"

inline std::uint64_t& fakeNowNs() {
  static std::uint64_t now = 1'000'000'000;
  return now;
}
inline std::uint64_t fakeClock() { return fakeNowNs(); }
inline void advanceMs(std::uint64_t ms) { fakeNowNs() += ms * 1'000'000; }

class ProgressFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    doc = rhinohost::openEmptyDocument();
    rhinohost::clearMeterCalls();
  }
  void TearDown() override { rhinohost::closeDocument(doc); }

  std::vector<rhinohost::MeterCall> calls(rhinohost::MeterCall::Op op) const {
    std::vector<rhinohost::MeterCall> v;
    for (const auto& c : rhinohost::meterCalls()) {
      if (c.op == op) v.push_back(c);
    }
    return v;
  }

  rhinohost::MeterRecording meterRecording;  // the meter calls of each test, from its start
  CRhinoDoc* doc = nullptr;
};
