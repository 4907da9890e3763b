// Helpers of the tests that watch the analytics bridge: the statlib stand-in's record file; the
// bridge itself is loaded from the plug-in folder, which these tests make the program's own
// (plugInFolder.h), where a copy of the stand-in lies.
#pragma once

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "plugInFolder.h"
#include "testSupport.h"

namespace nimbtest {

// The calls in a statlib stand-in record file, one JSON object a line (empty when it is missing).
std::vector<nlohmann::json> readRecordFile(const std::filesystem::path& file);

// Points the statlib stand-in at a record file in a temporary folder for the life of the object.
class StatlibRecord {
 public:
  StatlibRecord();
  ~StatlibRecord();
  // Every call recorded so far, one JSON object each.
  std::vector<nlohmann::json> calls() const;
  // Only the ReportGA calls.
  std::vector<nlohmann::json> reports() const;
  const std::filesystem::path& file() const { return recordFile; }

 private:
  TempDir folder;
  std::filesystem::path recordFile;
};

// The parameters of a ReportGA record as key -> value (order does not matter on this channel).
std::map<std::string, std::string> paramsOf(const nlohmann::json& report);

}  // namespace nimbtest
