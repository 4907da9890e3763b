// The upload of record batches. This build carries no transport for it: a batch is reported as
// not sent, so flushRecords keeps it queued rather than losing it.
#include <iostream>

#include "analyticsClient.h"

namespace sensors_analytics {

bool sendRecords(const std::string&, const std::string&, const std::map<std::string, std::string>&) {
  std::cerr << "SensorsAnalytics SDK send failed: no upload transport in this build" << std::endl;
  return false;
}

}  // namespace sensors_analytics
