/*
 * Shared fixtures for the analytics tests. TempFolder creates a unique directory under the system
 * temp path and deletes it with its contents on destruction. StatlibRecord exports
 * NIMB_STATLIB_RECORD naming statlib.jsonl inside its own TempFolder, and reads that file back as
 * one JSON value per non-empty line. The plug-in helpers set and clear the plug-in object a test
 * works against.
 */
#include "analyticsTestSupport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "nimbLiveSyncPlugIn.h"
#include "rhinoHost.h"

namespace analytics_test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nimb-analytics-XXXXXX").string();
  // mkdtemp rewrites the trailing XXXXXX in place, so pattern then holds the created path; on
  // failure the constructor throws and no object owns an empty dir.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder");
  dir = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when the folder is already gone.
  std::filesystem::remove_all(dir, ec);
}

StatlibRecord::StatlibRecord() : recordFile(folder.path() / "statlib.jsonl") {
  ::setenv("NIMB_STATLIB_RECORD", recordFile.c_str(), 1);
}

// Unsetting keeps later code from recording into a file whose folder is being deleted.
StatlibRecord::~StatlibRecord() { ::unsetenv("NIMB_STATLIB_RECORD"); }

std::vector<nlohmann::json> StatlibRecord::calls() const {
  std::vector<nlohmann::json> out;
  std::ifstream in(recordFile);
  std::string line;
  // A file that was never written leaves the stream failed, so the result is empty; a line that is
  // not JSON makes parse throw.
  while (std::getline(in, line)) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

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
  // params is an array of [key, value] pairs; a repeated key keeps its last value.
  for (const auto& pair : report["params"]) out[pair[0].get<std::string>()] = pair[1].get<std::string>();
  return out;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace analytics_test
