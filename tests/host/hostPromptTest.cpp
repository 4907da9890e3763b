// The host's interactive prompt on a pseudo-terminal: "Command:" is shown, typed lines run
// (commands and edits), and the end of input or Exit ends the run.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "testSupport.h"

namespace {

class PromptSession {
 public:
  explicit PromptSession(const std::string& logDir) {
    std::vector<std::string> args{NIMB_TEST_HOST, "--plugin", NIMB_TEST_MODULE, "--doc",
                                  NIMB_EXAMPLES_DIR "/house.json", "--log-dir", logDir};
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
  }
  ~PromptSession() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0; }

  // Reads until the output since the last call holds `text` (at most 20 s).
  bool readUntil(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (output_.find(text, seen_) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(master_, chunk, sizeof chunk);
      if (n <= 0) return false;
      output_.append(chunk, static_cast<std::size_t>(n));
    }
    seen_ = output_.find(text, seen_) + text.size();
    return true;
  }
  void type(const std::string& text) { ASSERT_EQ(::write(master_, text.data(), text.size()), ssize_t(text.size())); }
  // The exit code once the host ended (at most 20 s), -1 when it did not end.
  int exitCode() {
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      // Keep reading so the host never blocks on a full terminal.
      char chunk[4096];
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n > 0) output_.append(chunk, static_cast<std::size_t>(n));
      }
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      ::usleep(10000);
    }
    return -1;
  }
  const std::string& output() const { return output_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string output_;
  std::size_t seen_ = 0;
};

TEST(HostPrompt, RunsTypedCommandsAndEditsUntilExit) {
  nimbtest::TempDir logs;
  PromptSession host(logs.path().string());
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  host.type("Move floor 1 2 3\n");
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  host.type("Move chair 1 2 3\n");
  ASSERT_TRUE(host.readUntil("Move: no object named chair")) << host.output();
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  host.type("Bogus\n");
  ASSERT_TRUE(host.readUntil("Unknown command: Bogus")) << host.output();
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  host.type("Idle 20\n");
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  host.type("exit\n");
  // The two lines that failed make the run's exit code 3.
  EXPECT_EQ(host.exitCode(), 3) << host.output();
  // The plug-in was unloaded at the end: its log ends with the shutdown line.
  EXPECT_NE(nimbtest::readFile(logs.path() / "rhino.log").find("SHUTDOWN"), std::string::npos);
}

TEST(HostPrompt, EndOfInputEndsTheRun) {
  nimbtest::TempDir logs;
  PromptSession host(logs.path().string());
  ASSERT_TRUE(host.started());
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  host.type("Delete table\n");
  ASSERT_TRUE(host.readUntil("Command: ")) << host.output();
  host.type("\x04");  // Ctrl-D at the start of a line: end of input
  EXPECT_EQ(host.exitCode(), 0) << host.output();
}

}  // namespace
