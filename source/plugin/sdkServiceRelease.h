// SDK numbers the module reports to the host; the service release differs per deliverable.
#pragma once
constexpr unsigned int kSdkVersion = 0x8C006509u;
extern const unsigned int kSdkServiceRelease;
