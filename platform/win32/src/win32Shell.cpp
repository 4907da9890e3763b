// ShellExecuteA: recorded and answered with a scripted value. A stand-in that really opened
// things would let a test start programs on the machine it runs on.
#include <mutex>

#include "shellapi.h"
#include "win32HostShell.h"

namespace {

struct ShellState {
  std::mutex mutex;
  std::vector<win32host::ShellCall> calls;
  std::intptr_t result = 42;
};

ShellState& shell() {
  static ShellState* state = new ShellState();  // usable from other modules' exit-time code
  return *state;
}

std::string orEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

}  // namespace

HINSTANCE ShellExecuteA(HWND, const char* verb, const char* file, const char* parameters, const char* directory,
                        int showCommand) {
  ShellState& s = shell();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.push_back({orEmpty(verb), orEmpty(file), orEmpty(parameters), orEmpty(directory), showCommand});
  return reinterpret_cast<HINSTANCE>(s.result);
}

namespace win32host {

std::vector<ShellCall> shellCalls() {
  std::lock_guard<std::mutex> lock(shell().mutex);
  return shell().calls;
}

void clearShellCalls() {
  std::lock_guard<std::mutex> lock(shell().mutex);
  shell().calls.clear();
}

void setShellExecuteResult(std::intptr_t result) {
  std::lock_guard<std::mutex> lock(shell().mutex);
  shell().result = result;
}

}  // namespace win32host
