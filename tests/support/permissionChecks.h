// Test helper: makes file permissions hold for the calling thread even when the test runs as
// root (CI does), so that a folder without rights is unreadable to it as to any user. Header-only.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace nimbtest {

// For the object's life the capabilities that let root read and search any file are taken out of
// the calling thread's effective set (they stay permitted and are put back at destruction). For
// any other user nothing changes.
class PermissionChecksForRoot {
 public:
  PermissionChecksForRoot() {
    if (::syscall(SYS_capget, &header, saved) != 0) return;
    __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    changed = ::syscall(SYS_capset, &header, lowered) == 0;
  }
  ~PermissionChecksForRoot() {
    if (changed) ::syscall(SYS_capset, &header, saved);
  }
  PermissionChecksForRoot(const PermissionChecksForRoot&) = delete;
  PermissionChecksForRoot& operator=(const PermissionChecksForRoot&) = delete;

 private:
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved[2]{};
  bool changed = false;
};

}  // namespace nimbtest
