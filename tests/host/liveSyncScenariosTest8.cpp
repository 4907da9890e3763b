// Rhino 8: an incremental push pumps the host's messages at its meters' start and end and while its
// flush waits, and an edit Rhino dispatches in such a pump (a timer, a posted message, the user)
// reaches the renderer with the next push.
#include <gtest/gtest.h>

#include "liveSyncScenario.h"

namespace {

using nimbtest::scenario::LiveSyncScenario;

// The push the roof's move brings has a flush that waits for nothing, so it pumps six times: the
// material meter's start and end (1 to 3), then the object meter's start (4) and its end (5 and 6),
// which comes on return, after the flush has sent the roof. The floor moves in the last of them.
TEST_F(LiveSyncScenario, AnObjectMovedAtTheEndOfAPushArrivesWithTheNextPush) {
  start();
  ASSERT_EQ(floorHeight(), 0.0);
  run("AtPump 6 Move floor 0 0 1");
  run("Move roof 0 0 1");
  run("Idle 200");
  EXPECT_EQ(floorHeight(), 100.0) << "one metre up, in centimetres";
  // The move was made in its pump: no line is left waiting when the host ends.
  host->type("Exit\n");
  EXPECT_EQ(host->exitCode(), 0) << host->output();
  host.reset();
}

}  // namespace
