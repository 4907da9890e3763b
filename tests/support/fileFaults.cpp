// Preloaded into a program under test: stages two faults of the file system on one file, named by
// the end of its path, every time and at a chosen byte.
//
//   NIMB_TEST_FULL_DISK=SUFFIX  NIMB_TEST_FULL_DISK_AFTER=N
//       A file opened for writing whose path ends with SUFFIX takes N bytes; every later write to
//       it fails with ENOSPC, as when the disk fills up while the file is written.
//   NIMB_TEST_SHRINK=SUFFIX  NIMB_TEST_SHRINK_TO=N
//       The first time the program opens such a file for reading, the file is cut to N bytes just
//       before, as when someone else truncates it after the program measured it.
//
// The standard library's file copy opens with open() and copies with sendfile() (or
// copy_file_range(), or write() where those are missing); the ZIP engine opens with open() and
// reads with pread().
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kMaxFd = 4096;
// Per descriptor: 0 when it is not the full file, else 1 + the bytes it still takes.
std::atomic<long long> budget[kMaxFd];
std::atomic<bool> shrunk{false};

bool endsWith(const char* path, const char* suffix) {
  if (path == nullptr || suffix == nullptr || *suffix == '\0') return false;
  const std::size_t p = std::strlen(path), s = std::strlen(suffix);
  return p >= s && std::strcmp(path + p - s, suffix) == 0;
}

long long number(const char* name) {
  const char* text = std::getenv(name);
  return text != nullptr ? std::atoll(text) : 0;
}

template <typename Fn>
Fn next(const char* symbol) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, symbol));
}

int openWithFaults(const char* symbol, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  const bool writing = (flags & O_ACCMODE) != O_RDONLY;
  if (!writing && endsWith(path, std::getenv("NIMB_TEST_SHRINK")) && !shrunk.exchange(true)) {
    ::truncate(path, static_cast<off_t>(number("NIMB_TEST_SHRINK_TO")));
  }
  const int fd = next<int (*)(const char*, int, ...)>(symbol)(path, flags, mode);
  if (fd >= 0 && fd < kMaxFd) {
    budget[fd] =
        writing && endsWith(path, std::getenv("NIMB_TEST_FULL_DISK")) ? 1 + number("NIMB_TEST_FULL_DISK_AFTER") : 0;
  }
  return fd;
}

// How much of `count` bytes a write to fd may take; -1 (errno ENOSPC) when the disk is full.
long long allowed(int fd, std::size_t count) {
  if (fd < 0 || fd >= kMaxFd || budget[fd] == 0) return static_cast<long long>(count);
  const long long left = budget[fd] - 1;
  if (left == 0 && count > 0) {
    errno = ENOSPC;
    return -1;
  }
  return left < static_cast<long long>(count) ? left : static_cast<long long>(count);
}

void taken(int fd, long long bytes) {
  if (fd >= 0 && fd < kMaxFd && budget[fd] != 0 && bytes > 0) budget[fd] -= bytes;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openWithFaults("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openWithFaults("open64", path, flags, args);
  va_end(args);
  return fd;
}

ssize_t write(int fd, const void* data, size_t count) {
  const long long may = allowed(fd, count);
  if (may < 0) return -1;
  const ssize_t done = next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, static_cast<size_t>(may));
  taken(fd, done);
  return done;
}

ssize_t sendfile(int out, int in, off_t* offset, size_t count) {
  const long long may = allowed(out, count);
  if (may < 0) return -1;
  const ssize_t done =
      next<ssize_t (*)(int, int, off_t*, size_t)>("sendfile")(out, in, offset, static_cast<size_t>(may));
  taken(out, done);
  return done;
}

ssize_t copy_file_range(int in, off_t* inOffset, int out, off_t* outOffset, size_t count, unsigned int flags) {
  const long long may = allowed(out, count);
  if (may < 0) return -1;
  const ssize_t done = next<ssize_t (*)(int, off_t*, int, off_t*, size_t, unsigned int)>("copy_file_range")(
      in, inOffset, out, outOffset, static_cast<size_t>(may), flags);
  taken(out, done);
  return done;
}
}
