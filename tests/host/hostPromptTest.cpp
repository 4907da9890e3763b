// The host's interactive prompt on a pseudo-terminal: "Command:" is shown, typed lines run
// (commands and edits), and the end of input or Exit ends the run.
#include <gtest/gtest.h>

#include <string>

#include "hostSession.h"
#include "testSupport.h"

namespace {

class HostPrompt : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.readUntil("Command: ")) << host.output(); }
  nimbtest::TempDir logs;
  nimbtest::HostSession host{{NIMB_TEST_HOST, "--plugin", NIMB_TEST_MODULE, "--doc", NIMB_EXAMPLES_DIR "/house.json",
                              "--log-dir", logs.path().string()}};
};

TEST_F(HostPrompt, RunsTypedCommandsAndEditsUntilExit) {
  ASSERT_TRUE(host.run("Move floor 1 2 3")) << host.output();
  host.type("Move chair 1 2 3\n");
  ASSERT_TRUE(host.readUntil("Move: no object named chair")) << host.output();
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  host.type("Bogus\n");
  ASSERT_TRUE(host.readUntil("Unknown command: Bogus")) << host.output();
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  ASSERT_TRUE(host.run("Idle 20")) << host.output();
  host.type("exit\n");
  // The two lines that failed make the run's exit code 3.
  EXPECT_EQ(host.exitCode(), 3) << host.output();
  // The plug-in was unloaded at the end: its log ends with the shutdown line.
  EXPECT_NE(nimbtest::readFile(logs.path() / "rhino.log").find("SHUTDOWN"), std::string::npos);
}

TEST_F(HostPrompt, EndOfInputEndsTheRun) {
  ASSERT_TRUE(host.run("Delete table")) << host.output();
  host.type("\x04");  // Ctrl-D at the start of a line: end of input
  EXPECT_EQ(host.exitCode(), 0) << host.output();
}

// An AtPump line whose message pump never came (nothing here pumps: no command runs that would) is
// named when the input ends, and fails the run as a line that could not be made does.
TEST_F(HostPrompt, AnAtPumpLineWhosePumpNeverCameIsNamedAtTheEndAndFailsTheRun) {
  ASSERT_TRUE(host.run("AtPump 2 Move floor 1 2 3")) << host.output();
  ASSERT_TRUE(host.run("Idle 20")) << host.output();
  host.type("\x04");
  EXPECT_EQ(host.exitCode(), 3) << host.output();
  EXPECT_NE(host.output().find("never came (0 came), so this did not run: Move floor 1 2 3"), std::string::npos)
      << host.output();
}

}  // namespace
