// Rhino 8: an incremental push pumps the host's messages, and an edit Rhino dispatches in any of
// those pumps (a timer, a posted message, the user) waits for the next push, which sends it. Each
// case makes one edit at one pump of a push (the host's "AtPump K EDIT", the next edit bringing the
// push), lets the next push come, and compares the renderer with a fresh Start of the document
// edited the same way (the edit that brought the push, then the one made at its pump).
//
// The pumps of an incremental push, in order: 1 the material meter's start, 2 and 3 its end (the
// final position drawn, then the end itself), 4 the object meter's start, one every 67 ms while the
// flush waits for its workers, and two at the object meter's end, which comes on return. A flush of
// one changed box waits for nothing, so its object meter's end is pumps 5 and 6; with the renderer
// library's test hook NIMB_RENDER_END_NODE_MS every node's end takes longer and the flush waits:
// pump 5 is then its first wait.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "liveSyncConvergence.h"

namespace {

using namespace nimbtest::convergence;

// What brings the push: a box moved, whose bucket's node goes again.
const std::string kTrigger = "Move f1 1 0 0";

struct PumpedEdit {
  const char* name;
  const char* line;
};
void PrintTo(const PumpedEdit& e, std::ostream* out) { *out << e.line; }

// The fixture's layers: Frame > Trim > Detail; Leg is a block (nested in Table) whose post lies on
// Parts; Brass is the material of Trim and Props.
const PumpedEdit kEdits[] = {
    {"Move", "Move t1 0 0 1"},
    {"Delete", "Delete d1"},
    {"AddBox", "AddBox n1 Frame 2 2 0 3 3 1"},
    {"MaterialColor", "MaterialColor Brass 10 200 30"},
    {"BlockMove", "BlockMove Leg post 0 0 1"},
    {"HideLayer", "HideLayer Trim"},
};

struct Pump {
  const char* name;
  int pump;        // from the AtPump line, which comes just before the edit that brings the push
  bool slowFlush;  // every node's end on the workers slowed down: the flush waits
};
void PrintTo(const Pump& p, std::ostream* out) { *out << p.name << " (pump " << p.pump << ")"; }

const Pump kPumps[] = {
    {"MaterialMeterStart", 1, false}, {"MaterialMeterEndDrawing", 2, false}, {"MaterialMeterEnd", 3, false},
    {"ObjectMeterStart", 4, false},   {"ObjectMeterEndDrawing", 5, false},   {"ObjectMeterEnd", 6, false},
    {"FirstFlushWait", 5, true},      {"SecondFlushWait", 6, true},
};

// How long each node's end takes in a slowed flush: its first waits (67 and 134 ms) come well before
// its node has ended.
const char* const kSlowNodeEndMs = "250";

class EditAtAPumpOfAPush : public testing::TestWithParam<std::tuple<PumpedEdit, Pump>> {};

TEST_P(EditAtAPumpOfAPush, GoesOutWithTheNextPush) {
  const auto& [edit, pump] = GetParam();
  const Lines live{"NimbLiveSyncStart", "AtPump " + std::to_string(pump.pump) + " " + edit.line, kTrigger, "Idle 300"};
  const Lines fresh{kTrigger, edit.line, "NimbLiveSyncStart", "Idle 20"};
  Environment environment;
  if (pump.slowFlush) environment["NIMB_RENDER_END_NODE_MS"] = kSlowNodeEndMs;
  const Comparison c = compareRuns(live, fresh, environment);
  ASSERT_TRUE(c.ran) << listed(live) << c.failure;
  EXPECT_TRUE(c.difference.empty()) << "the renderer holds something else than a fresh Start sends after\n"
                                    << listed(live) << c.difference;
}

INSTANTIATE_TEST_SUITE_P(Pumps, EditAtAPumpOfAPush,
                         testing::Combine(testing::ValuesIn(kEdits), testing::ValuesIn(kPumps)),
                         [](const testing::TestParamInfo<std::tuple<PumpedEdit, Pump>>& info) {
                           return std::string(std::get<0>(info.param).name) + "At" + std::get<1>(info.param).name;
                         });

}  // namespace
