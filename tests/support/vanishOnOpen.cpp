// Preloaded into a program under test: the file named by NIMB_TEST_VANISH is deleted at the moment
// the program first opens it, so a file that was there when the program looked it up is gone when
// it is read. This stages, every time, the race of a file deleted by someone else in between.
// The standard library's file copy opens its source with open() (open64 in 64-bit-offset C code).
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> vanished{false};

int openAfterVanishing(const char* symbol, const char* path, int flags, va_list args) {
  const char* named = std::getenv("NIMB_TEST_VANISH");
  if (named != nullptr && path != nullptr && std::strcmp(named, path) == 0 && !vanished.exchange(true)) {
    ::unlink(path);
  }
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  using Open = int (*)(const char*, int, ...);
  return reinterpret_cast<Open>(::dlsym(RTLD_NEXT, symbol))(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openAfterVanishing("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openAfterVanishing("open64", path, flags, args);
  va_end(args);
  return fd;
}
}
