// Test helper: runs nimb-render on a free loopback port for the length of a test and stops it
// again (a shutdown request, then SIGTERM if it did not go). Header-only.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "nimbPluginRecorder.h"
#include "nimbWire.h"
#include "testSupport.h"

extern char** environ;

namespace nimbtest {

// A port nobody listens on right now.
inline int freeLoopbackPort() {
  int port = 0;
  nimbwire::Socket s = nimbwire::listenLoopback(0, &port);
  return port;
}

class RenderProcess {
 public:
  // Starts nimb-render with the extra arguments; port() is 0 when it did not come up in 10 s.
  explicit RenderProcess(std::vector<std::string> extra = {}) {
    const std::string portFile = (folder_ / "port").string();
    std::vector<std::string> args{NIMB_RENDER_EXE, "--port", "0", "--port-file", portFile, "--lifetime-s", "300"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, NIMB_RENDER_EXE, nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    for (int i = 0; i < 1000 && pid_ > 0 && port_ == 0; ++i) {
      std::ifstream in(portFile);
      if (!(in >> port_)) port_ = 0;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~RenderProcess() {
    if (pid_ > 0) {
      stopRenderer(port_, pid_);
      int status = 0;
      ::waitpid(pid_, &status, 0);
    }
  }
  RenderProcess(const RenderProcess&) = delete;
  RenderProcess& operator=(const RenderProcess&) = delete;

  int port() const { return port_; }
  // Ends the renderer at once, as a crash would (no shutdown request, no scene written).
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  const std::string& folder() const { return dir_; }

  // Asks the renderer on the port to quit; signals the process when it does not answer.
  static void stopRenderer(int port, int pid) {
    nimbwire::Socket s = nimbwire::connectLoopback(port, 1000);
    bool asked = s.valid() && s.sendLine(R"({"type":"shutdown"})", 1000) && s.readLine(1000).has_value();
    if (!asked && pid > 0) ::kill(pid, SIGTERM);
  }

 private:
  TempDir folder_;  // removed after the process has gone
  std::string dir_ = folder_.path().string();
  pid_t pid_ = -1;
  int port_ = 0;
};

// The renderer's scene as JSON text, through a request of its own.
inline std::string sceneText(int port) {
  nimbwire::Socket s = nimbwire::connectLoopback(port, 2000);
  if (!s.valid() || !s.sendLine(R"({"type":"scene"})", 2000)) return {};
  return s.readLine(5000).value_or("");
}

}  // namespace nimbtest
