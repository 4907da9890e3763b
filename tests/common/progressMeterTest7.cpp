// Drawing of the progress callbacks in the Rhino 7 deliverable: the application's meter, in the
// caller's units, never pumping messages, ending without moving to the end.
#include "progressFixture.h"

namespace {

using Op = rhinohost::MeterCall::Op;

TEST_F(ProgressFixture, ApplicationMeterUnscaledWithoutPumping) {
  RhinoProgressCallback progress(doc, &fakeClock);
  int pumps = rhinohost::pumpCount();
  progress.start(0, 100000, L"Processing material ...");
  progress.setPosition(100000);  // the end draws at once
  advanceMs(1);
  progress.setPosition(5);  // dropped: within 67 ms
  progress.end();
  EXPECT_EQ(rhinohost::pumpCount(), pumps);

  auto all = rhinohost::meterCalls();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].op, Op::Start);
  EXPECT_EQ(all[0].document, 0u);
  EXPECT_EQ(all[0].upper, 100000);
  EXPECT_EQ(all[1].op, Op::Pos);
  EXPECT_EQ(all[1].position, 100000);
  EXPECT_EQ(all[2].op, Op::End);
}

TEST_F(ProgressFixture, ThreadSafeVariantCountsInCallerUnits) {
  auto progress = makeRhinoProgressCallback(doc);
  progress->start(0, 100000, L"");
  progress->step(10);
  progress->refresh();
  auto pos = calls(Op::Pos);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(pos[0].position, 10);
  progress->end();
  EXPECT_EQ(calls(Op::Pos).size(), 1u);
}

}  // namespace
