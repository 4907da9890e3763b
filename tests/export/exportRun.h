// Test helper of the export's end-to-end tests: the host program runs the export command on a
// document file with an answer script (the options dialog, the file dialog, the closing box), and
// the test reads what it printed, the analytics bridge's record and the archive. Also the example
// house with fixed ids, and readers of an extracted archive. Header-only; the test program defines
// NIMB_TEST_HOST, NIMB_TEST_MODULE and NIMB_EXAMPLES_DIR.
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archiveCheck.h"
#include "meshFileTriangles.h"
#include "nimbPluginRecorder.h"
#include "testSupport.h"

namespace nimbtest {

inline const char* const kTestHost = NIMB_TEST_HOST;
inline const char* const kTestModule = NIMB_TEST_MODULE;
inline const char* const kExamplesDir = NIMB_EXAMPLES_DIR;

// The example house with fixed ids (the file leaves most of them to be made up at load), a few
// selected objects and two layers selected in the layer panel.
class HouseDocument {
 public:
  HouseDocument() {
    std::ifstream in(std::filesystem::path(kExamplesDir) / "house.json");
    model = nlohmann::json::parse(in);
    int n = 0;
    auto fix = [&](nlohmann::json& entry) {
      if (!entry.contains("id")) entry["id"] = fmt::format("7E000000-0000-4000-8000-{:012X}", ++n);
      ids[entry.value("name", std::string())] = entry["id"].get<std::string>();
    };
    for (auto& l : model["layers"]) fix(l);
    for (auto& g : model["groups"]) fix(g);
    for (auto& o : model["objects"]) {
      fix(o);
      const std::string name = o.value("name", std::string());
      if (name == "floor" || name == "porch step" || name == "front windows" || name == "lamp") o["selected"] = true;
    }
    model["layerPanel"] = {{"selected", {"Interior", "Roof"}}};
    std::filesystem::copy(std::filesystem::path(kExamplesDir) / "house_textures", dir / "house_textures");
    write(model);
  }

  void write(const nlohmann::json& document) const { writeFile(path(), document.dump(2)); }
  std::filesystem::path path() const { return dir / "house.json"; }
  std::string folderOf(const std::string& name) const { return ids.at(name); }

  TempDir dir;
  nlohmann::json model;
  std::map<std::string, std::string> ids;  // layer, group and object names to id texts
};

struct HostRun {
  ProcessResult result;
  std::string statlib;  // the analytics bridge's record
};

// How the host is started besides its arguments: a program it runs under (e.g. one that limits its
// resources) and variables of its environment.
struct HostLaunch {
  std::vector<std::string> wrapper;
  std::map<std::string, std::optional<std::string>> env;
};

inline HostRun runExport(const std::filesystem::path& document, const std::string& answers,
                         const std::filesystem::path& work, const std::string& module = kTestModule,
                         const std::vector<std::string>& extra = {}, const HostLaunch& launch = {}) {
  std::filesystem::create_directories(work);
  writeFile(work / "answers", answers);
  std::vector<std::string> argv = launch.wrapper;
  argv.insert(argv.end(), {kTestHost, "--plugin", module, "--doc", document.string(), "--answers",
                           (work / "answers").string(), "--log-dir", (work / "logs").string()});
  argv.insert(argv.end(), extra.begin(), extra.end());
  argv.push_back("NimbLiveSyncExport");
  HostRun run;
  auto env = launch.env;
  env["NIMB_STATLIB_RECORD"] = (work / "statlib.jsonl").string();
  run.result = runProcess(argv, env);
  run.statlib = readFile(work / "statlib.jsonl");
  return run;
}

// The "export" event's parameters as the bridge received them.
inline std::map<std::string, std::string> exportEvent(const std::string& record) {
  std::map<std::string, std::string> params;
  for (const auto& line : splitLines(record)) {
    nlohmann::json call = nlohmann::json::parse(line);
    if (call.value("event", std::string()) != "S_export") continue;
    for (const auto& p : call["params"]) params[p[0].get<std::string>()] = p[1].get<std::string>();
  }
  return params;
}

// Top-level names of an extracted archive: files as they are, folders with a trailing "/".
inline std::set<std::string> topLevel(const std::map<std::string, std::string>& tree) {
  std::set<std::string> names;
  for (const auto& [name, content] : tree) {
    auto slash = name.find('/');
    names.insert(slash == std::string::npos ? (content == "<folder>" ? name + "/" : name) : name.substr(0, slash + 1));
  }
  return names;
}

// Writes a document of the test's own into work/"doc.json" and exports it with the given options
// line to work/"out.ruzev".
inline HostRun exportDocumentFile(const nlohmann::json& document, const std::string& options, const TempDir& work,
                                  const std::vector<std::string>& extra = {}, const HostLaunch& launch = {}) {
  writeFile(work / "doc.json", document.dump());
  return runExport(work / "doc.json", options + "\nFileDialog " + (work / "out.ruzev").string() + "\nOK\n",
                   work / "run", kTestModule, extra, launch);
}

// Exports a document of the test's own with the given options line; the archive is extracted into
// work/"x". False (and the reason in the failure) when the command did not write an archive.
inline testing::AssertionResult exportDocument(const nlohmann::json& document, const std::string& options,
                                               const TempDir& work) {
  const std::filesystem::path target = work / "out.ruzev";
  HostRun run = exportDocumentFile(document, options, work);
  if (run.result.exitCode != 0 || run.result.out.find("Export succeed!") == std::string::npos) {
    return testing::AssertionFailure() << run.result.out;
  }
  if (unzipExtract(target, work / "x") != 0) return testing::AssertionFailure() << "unzip failed";
  return testing::AssertionSuccess();
}

}  // namespace nimbtest
