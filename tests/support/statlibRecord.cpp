#include "statlibRecord.h"

#include <stdlib.h>

#include <fstream>

namespace nimbtest {

StatlibRecord::StatlibRecord() : recordFile(folder.path() / "statlib.jsonl") {
  ::setenv("NIMB_STATLIB_RECORD", recordFile.c_str(), 1);
}

StatlibRecord::~StatlibRecord() { ::unsetenv("NIMB_STATLIB_RECORD"); }

std::vector<nlohmann::json> readRecordFile(const std::filesystem::path& file) {
  std::vector<nlohmann::json> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

std::vector<nlohmann::json> StatlibRecord::calls() const { return readRecordFile(recordFile); }

std::vector<nlohmann::json> StatlibRecord::reports() const {
  std::vector<nlohmann::json> out;
  for (auto& call : calls()) {
    if (call["call"] == "ReportGA") out.push_back(call);
  }
  return out;
}

std::map<std::string, std::string> paramsOf(const nlohmann::json& report) {
  std::map<std::string, std::string> out;
  // A key given twice keeps its last value.
  for (const auto& pair : report["params"]) out[pair[0].get<std::string>()] = pair[1].get<std::string>();
  return out;
}

}  // namespace nimbtest
