// Rhino 7: a push's meters pump no messages, so nothing Rhino dispatches arrives inside a push: a
// line the host was to run at a pump of one never runs, and the host names it when its lines end.
#include <gtest/gtest.h>

#include <string>

#include "liveSyncScenario.h"

namespace {

using nimbtest::scenario::LiveSyncScenario;

TEST_F(LiveSyncScenario, NothingArrivesInsideAPush) {
  start();
  run("AtPump 1 Move floor 0 0 1");
  run("Move roof 0 0 1");
  run("Idle 200");
  EXPECT_EQ(floorHeight(), 0.0);
  host->type("Exit\n");
  EXPECT_EQ(host->exitCode(), 3) << host->output();
  EXPECT_NE(host->output().find("never came (0 came), so this did not run: Move floor 0 0 1"), std::string::npos)
      << host->output();
  host.reset();
}

}  // namespace
