// Host controls for ShellExecuteA of the win32 stand-in; the plug-in never calls these.
//
// Every call is recorded (null arguments become empty texts) and answered with the scripted
// result; nothing is ever launched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32host {

struct ShellCall {
  std::string verb;
  std::string file;
  std::string parameters;
  std::string directory;
  int showCommand = 0;
};

std::vector<ShellCall> shellCalls();
void clearShellCalls();
// The value the next calls return (default 42: success). A value of 32 or less reports failure.
void setShellExecuteResult(std::intptr_t result);

}  // namespace win32host
