// A session controller on the example house against the renderer library's in-process recorder,
// with the statlib record, the command line and the boxes of one test. No plug-in services are
// registered: a fixture that needs the update prompt or the settings dialog registers the
// plug-in's (plugInServicesRegistered.h).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "statlibRecord.h"
#include "nimbClient.h"
#include "nimbPluginRecorder.h"
#include "nimbReporter.h"
#include "nimbRhTimerUtil.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "stdpaths.h"
#include "win32Host.h"
#include "win32HostBoxes.h"

class ControllerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    nimbrecorder::reset();
    nimbtest::useProgramFolderAsPlugInFolder();
    initCommonReportProperties();
    win32host::setSystemDefaultLangID(0x0409);
    win32host::clearShownBoxes();
    win32host::clearBoxAnswers();
    rhinohost::clearCommandLine();
    *NimbClient::syncState() = SyncState{};
    doc = rhinohost::openEmptyDocument();
    std::string error;
    ASSERT_TRUE(rhinodocfile::load((std::filesystem::path(NIMB_EXAMPLES_DIR) / "house.json").string(), *doc, error))
        << error;
    client = std::make_unique<NimbClient>();
    client->eventWatcher().Register();
    client->eventWatcher().Enable(true);
  }
  void TearDown() override {
    client.reset();
    NimbRhTimerUtil::killAll();
    rdkhost::releaseDocument(*doc);
    rhinohost::closeDocument(doc);
    CommonReportProperties.clear();
    win32host::clearBoxAnswers();
    win32host::setSystemDefaultLangID(0);
    nimbtest::clearPlugInFolder();
    nimbrecorder::reset();
  }

  static std::filesystem::path marker() { return std::filesystem::path(plugInFolderPath()) / "rhino_livesync"; }

  // The GA reports of one event, in order, as key -> value.
  std::vector<std::map<std::string, std::string>> reports(const std::string& event) const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& r : record.reports()) {
      if (r["event"] == event) out.push_back(nimbtest::paramsOf(r));
    }
    return out;
  }
  int callCount(const std::string& name) const {
    int n = 0;
    for (const auto& c : nimbrecorder::calls()) n += c.name == name;
    return n;
  }
  // Runs the loop until nothing but idle work is left.
  static void settle() {
    for (int i = 0; i < 100 && win32host::pumpOnce(); ++i) {
    }
  }

  nimbtest::StatlibRecord record;
  CRhinoDoc* doc = nullptr;
  std::unique_ptr<NimbClient> client;
};
