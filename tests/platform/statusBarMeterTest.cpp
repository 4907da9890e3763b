// The RhinoCore stand-in's status-bar meters keep a record of their calls only while a test
// records them: a session that nobody records (the host at its prompt) gathers no history.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "rhinoHost.h"
#include "rhinoSdk.h"

namespace {

using Op = rhinohost::MeterCall::Op;

std::vector<Op> recordedOps() {
  std::vector<Op> ops;
  for (const auto& call : rhinohost::meterCalls()) ops.push_back(call.op);
  return ops;
}

TEST(StatusBarMeter, RecordsOnlyWhileARecordingLives) {
  std::vector<Op> heard;
  rhinohost::setMeterListener([&heard](const rhinohost::MeterCall& call) { heard.push_back(call.op); });

  // Unrecorded, the meter still works and the listener (the host's text bar) still hears it.
  EXPECT_EQ(RhinoApp().StatusBarProgressMeterStart(0, 10, L"unrecorded", true, true), 1);
  EXPECT_EQ(RhinoApp().StatusBarProgressMeterPos(4, true), 4);
  EXPECT_THROW(rhinohost::meterCalls(), std::logic_error);
  {
    rhinohost::MeterRecording recording;
    EXPECT_TRUE(rhinohost::meterCalls().empty());  // what came before was never kept
    EXPECT_EQ(RhinoApp().StatusBarProgressMeterPos(2, false), 6);
    {
      rhinohost::MeterRecording inner;  // a nested recording shares the record
      RhinoApp().StatusBarProgressMeterEnd();
      EXPECT_EQ(recordedOps(), (std::vector<Op>{Op::Pos, Op::End}));
    }
    EXPECT_EQ(recordedOps(), (std::vector<Op>{Op::Pos, Op::End}));
  }
  EXPECT_THROW(rhinohost::meterCalls(), std::logic_error);

  RhinoApp().StatusBarProgressMeterStart(0, 1, L"unrecorded again", true, true);
  RhinoApp().StatusBarProgressMeterEnd();
  rhinohost::MeterRecording later;
  EXPECT_TRUE(rhinohost::meterCalls().empty());  // the last recording's end dropped its record
  rhinohost::setMeterListener(nullptr);
  EXPECT_EQ(heard.size(), 6u);
}

}  // namespace
