// A scratch file per fuzz process, for targets whose parser reads from a path.
#pragma once

#include <unistd.h>

#include <string>

// The same path for the life of the process: made once under /tmp with the given stem.
inline const std::string& fuzzScratchFile(const char* stem) {
  static const std::string path = [stem] {
    std::string name = std::string("/tmp/") + stem + "-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd >= 0) ::close(fd);
    return name;
  }();
  return path;
}
