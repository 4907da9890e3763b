// Preloaded into a program under test: a file whose name begins with NIMB_TEST_FULL_AT_CLOSE is
// written as usual, but closing it fails with "no space left", and only the first half of what
// was written stays. This stages a disk that fills up under a file system that reports it only
// when the file is closed, as network file systems do. Both ways of opening a file are watched:
// open() (open64 in 64-bit-offset C code) and the C library's fopen(), which the C++ streams use.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWatchedFds = 4096;
std::atomic<bool> watched[kWatchedFds];

bool named(const char* path) {
  const char* prefix = std::getenv("NIMB_TEST_FULL_AT_CLOSE");
  if (prefix == nullptr || *prefix == '\0' || path == nullptr) return false;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash != nullptr ? slash + 1 : path;
  return std::strncmp(name, prefix, std::strlen(prefix)) == 0;
}

void watch(int fd, const char* path) {
  if (fd >= 0 && fd < kWatchedFds) watched[fd] = named(path);
}

// Cuts the file to half its size when it is a watched one; true then.
bool cutShort(int fd) {
  if (fd < 0 || fd >= kWatchedFds || !watched[fd].exchange(false)) return false;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && ::ftruncate(fd, st.st_size / 2) != 0) {
    // The cut failed: the close still fails, which is what the test stages.
  }
  return true;
}

template <class Fn>
Fn next(const char* symbol) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, symbol));
}

int openWatched(const char* symbol, const char* path, int flags, va_list args) {
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
  const int fd = next<int (*)(const char*, int, ...)>(symbol)(path, flags, mode);
  watch(fd, path);
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openWatched("open", path, flags, args);
  va_end(args);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const int fd = openWatched("open64", path, flags, args);
  va_end(args);
  return fd;
}

FILE* fopen(const char* path, const char* mode) {
  FILE* f = next<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
  if (f != nullptr) watch(::fileno(f), path);
  return f;
}

FILE* fopen64(const char* path, const char* mode) {
  FILE* f = next<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
  if (f != nullptr) watch(::fileno(f), path);
  return f;
}

int close(int fd) {
  const bool cut = cutShort(fd);
  const int result = next<int (*)(int)>("close")(fd);
  if (!cut) return result;
  errno = ENOSPC;
  return -1;
}

int fclose(FILE* f) {
  const bool cut = f != nullptr && (std::fflush(f), cutShort(::fileno(f)));
  const int result = next<int (*)(FILE*)>("fclose")(f);
  if (!cut) return result;
  errno = ENOSPC;
  return EOF;
}
}
