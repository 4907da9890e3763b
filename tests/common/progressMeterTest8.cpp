// Drawing of the progress callbacks in the Rhino 8 deliverable: the document's meter, scaled
// totals, a message pump after each drawing.
#include "progressFixture.h"

namespace {

using Op = rhinohost::MeterCall::Op;

// Each meter call in this deliverable is followed by one message pump. Start alone adds one pump,
// and the four recorded calls (start, two positions, end) add four by the end.
TEST_F(ProgressFixture, ConnectStepMeterDrawsAtOnce) {
  RhinoProgressCallback progress(doc, &fakeClock);
  int pumps = rhinohost::pumpCount();
  progress.start(0, 1, L"Run Nimb Render ...");
  EXPECT_EQ(rhinohost::pumpCount(), pumps + 1);
  progress.setPosition(1);
  progress.end();

  auto all = rhinohost::meterCalls();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].op, Op::Start);
  // The meter is tied to the document through its runtime serial number, not to the application.
  EXPECT_EQ(all[0].document, doc->RuntimeSerialNumber());
  EXPECT_EQ(all[0].lower, 0);
  EXPECT_EQ(all[0].upper, 1);
  EXPECT_EQ(all[0].label, L"Run Nimb Render ...");
  EXPECT_TRUE(all[0].embedLabel);
  EXPECT_TRUE(all[0].showPercent);
  EXPECT_EQ(all[1].op, Op::Pos);
  EXPECT_EQ(all[1].position, 1);
  // end() first draws the end position (1 of 1), then closes the meter, so two Pos calls come
  // before End.
  EXPECT_EQ(all[2].op, Op::Pos);  // end first moves to the end position
  EXPECT_EQ(all[3].op, Op::End);
  EXPECT_FALSE(all[3].shown);
  EXPECT_EQ(rhinohost::pumpCount(), pumps + 4);
}

struct PositionCase {
  const char* name;
  std::uint64_t maximum;
  std::uint64_t afterMs;
  std::uint64_t position;
  bool drawn;
  // This is the value the meter receives, which is the position divided by the scaling of the
  // total, not the position passed in.
  int shown;  // meter position when drawn
};

// The cases cover totals of 1000 and 200000. With 1000 the position is drawn as given. With 200000
// it is drawn divided by 4 (200000 → 50000). A position equal to the total skips the 67 ms wait,
// but 199999 one millisecond after start is dropped.
TEST_F(ProgressFixture, SetPositionIsThrottledExceptAtTheEnd) {
  const PositionCase cases[] = {
      {"within 67 ms is dropped", 1000, 10, 500, false, 0},
      {"66 ms is still dropped", 1000, 66, 500, false, 0},
      {"67 ms draws", 1000, 67, 500, true, 500},
      {"the end draws at once", 1000, 1, 1000, true, 1000},
      {"the end of a scaled total draws at once", 200000, 1, 200000, true, 50000},
      {"just below a scaled end waits", 200000, 1, 199999, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rhinohost::clearMeterCalls();
    RhinoProgressCallback progress(doc, &fakeClock);
    progress.start(0, c.maximum, L"");
    // The clock is a static shared by all cases and never reset, so each case measures its delay
    // from its own start().
    advanceMs(c.afterMs);
    progress.setPosition(c.position);
    auto pos = calls(Op::Pos);
    ASSERT_EQ(pos.size(), c.drawn ? 1u : 0u);
    if (c.drawn) {
      EXPECT_EQ(pos[0].position, c.shown);
    }
    // The snapshot keeps the scaled value last drawn, so a dropped position leaves it at 0.
    EXPECT_EQ(progress.snapshot().current, c.drawn ? static_cast<std::uint64_t>(c.shown) : 0u);
  }
}

// Steps on the single-threaded callback are not throttled: all eight draw with no clock advance.
// The total of 200000 is drawn as 50000, a divisor of 4. So the fourth step shows 4/4 = 1 and the
// eighth shows 8/4 = 2.
TEST_F(ProgressFixture, SingleThreadedStepsDrawEachTime) {
  RhinoProgressCallback progress(doc, &fakeClock);
  progress.start(0, 200000, L"Processing material ...");
  for (int i = 0; i < 8; ++i) progress.step(1);
  auto pos = calls(Op::Pos);
  ASSERT_EQ(pos.size(), 8u);
  EXPECT_EQ(pos[3].position, 1);
  EXPECT_EQ(pos[7].position, 2);
  EXPECT_EQ(calls(Op::Start)[0].upper, 50000);
}

// The callback from makeRhinoProgressCallback only stores step and setPosition. Only refresh() and
// end() draw. The later setPosition(60000) replaces the stepped 10.
TEST_F(ProgressFixture, ThreadSafeVariantDrawsOnlyOnRefresh) {
  auto progress = makeRhinoProgressCallback(doc);
  progress->start(0, 100000, L"");
  progress->step(10);
  progress->setPosition(60000);
  EXPECT_TRUE(calls(Op::Pos).empty());
  progress->refresh();
  auto pos = calls(Op::Pos);
  ASSERT_EQ(pos.size(), 1u);
  EXPECT_EQ(pos[0].position, 30000);  // divisor 2
  progress->end();
  pos = calls(Op::Pos);
  // end() draws the total 100000 scaled by the divisor 2.
  EXPECT_EQ(pos.back().position, 50000);
  EXPECT_EQ(calls(Op::End).size(), 1u);
}

}  // namespace
