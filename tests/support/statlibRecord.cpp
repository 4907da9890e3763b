#include "statlibRecord.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "nimbLiveSyncPlugIn.h"
#include "rhinoHost.h"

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

void usePlugInInstance() {
  auto plugIns = rhinohost::plugIns();
  ASSERT_FALSE(plugIns.empty()) << "the test program holds no plug-in object";
  setPlugInInstance(static_cast<CNimbLiveSyncPlugIn*>(plugIns.front()));
}

void clearPlugInInstance() { setPlugInInstance(nullptr); }

std::map<std::string, std::string> paramsOf(const nlohmann::json& report) {
  std::map<std::string, std::string> out;
  for (const auto& pair : report["params"]) out[pair[0].get<std::string>()] = pair[1].get<std::string>();
  return out;
}

}  // namespace nimbtest
