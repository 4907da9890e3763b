// The built plug-in module loaded by the host program, as the host application would load it.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "testSupport.h"

namespace {

const char* const kHost = NIMB_TEST_HOST;
const char* const kModule = NIMB_TEST_MODULE;
using nimbtest::kRhino7;

struct HostRun {
  nimbtest::ProcessResult result;
  std::map<std::string, std::string> exports;  // from --describe
  std::string log;                             // rhino.log
};

HostRun runHost(const std::filesystem::path& logDir, std::map<std::string, std::optional<std::string>> env = {}) {
  HostRun run;
  run.result = nimbtest::runProcess({kHost, "--plugin", kModule, "--log-dir", logDir.string(), "--describe"}, env);
  static const std::regex exportLine(R"(^(RhinoPlugIn\w+): (.*)$)");
  for (const auto& line : nimbtest::splitLines(run.result.out)) {
    std::smatch m;
    if (std::regex_match(line, m, exportLine)) run.exports[m[1]] = m[2];
  }
  run.log = nimbtest::readFile(logDir / "rhino.log");
  return run;
}

TEST(HostRun, AllSeventeenExportsAnswer) {
  nimbtest::TempDir logs;
  HostRun run = runHost(logs.path());
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;

  const std::map<std::string, std::string> exact = {
      {"RhinoPlugInName", "Nimb Zari Rida for Rhino"},
      {"RhinoPlugInDescription", "Direct Link for Nimb Render"},
      {"RhinoPlugInSdkVersion", "0x8C006509"},
      {"RhinoPlugInSdkServiceRelease", kRhino7 ? "0x8C0467CD" : "0x9000885D"},
      {"RhinoPlugInMfcVersion", "0x0E00"},
      {"RhinoPlugInMscVersion", "1929"},
      {"RhinoPlugInUsesMfc", "true"},
  };
  const std::map<std::string, std::string> shapes = {
      {"RhinoPlugInId", "[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"},
      {"RhinoPlugInVersion", "[A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4}  [0-9]{2}:[0-9]{2}:[0-9]{2}"},
      {"RhinoPlugInDeveloperOrganization", ".+"},
      {"RhinoPlugInDeveloperAddress", ".+"},
      {"RhinoPlugInDeveloperCountry", ".+"},
      {"RhinoPlugInDeveloperPhone", ".+"},
      {"RhinoPlugInDeveloperFax", ".+"},
      {"RhinoPlugInDeveloperEmail", "[^@ ]+@[^@ ]+"},
      {"RhinoPlugInDeveloperWebsite", "https://.+"},
      {"RhinoPlugInUpdateURL", "https://[^/]+/download"},
  };
  EXPECT_EQ(exact.size() + shapes.size(), 17u);
  EXPECT_EQ(run.exports.size(), 17u);
  for (const auto& [name, value] : exact) EXPECT_EQ(run.exports[name], value) << name;
  for (const auto& [name, shape] : shapes) {
    EXPECT_TRUE(std::regex_match(run.exports[name], std::regex(shape))) << name << ": " << run.exports[name];
  }
  EXPECT_EQ(run.exports["RhinoPlugInDeveloperPhone"], run.exports["RhinoPlugInDeveloperFax"]);
}

// Loading the module starts Winsock, for version 2.0, before the host loads the plug-in.
TEST(HostRun, LoadingTheModuleStartsWinsock) {
  nimbtest::TempDir logs;
  HostRun run = runHost(logs.path());
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  EXPECT_NE(run.result.out.find("\nWinsock: 1 started, version 2.0\n"), std::string::npos) << run.result.out;
}

TEST(HostRun, PrintsTheAboutLineAndLogsStartupAndShutdown) {
  nimbtest::TempDir logs;
  HostRun run = runHost(logs.path());
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;

  // The about line has no prefix and a blank before its line break.
  std::string about = "Nimb Zari Rida for Rhino 1.1.2.0005 (" + run.exports["RhinoPlugInVersion"] + ") \n";
  EXPECT_NE(run.result.out.find("\n" + about), std::string::npos) << run.result.out;

  auto lines = nimbtest::splitLines(run.log);
  ASSERT_EQ(lines.size(), 2u) << run.log;
  const std::string quartet = kRhino7 ? R"(7\.\d+\.\d+\.\d+)" : R"(8\.\d+\.\d+\.\d+)";
  const std::string head =
      R"(\[\d\d-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[I\] \[\d+\] \[\d+\] <nimbLiveSyncPlugIn\.cpp:\d+#)";
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(head + R"(OnLoadPlugIn> \*{18} STARTUP Rhino-)" + quartet +
                                                    R"( NimbLiveSyncPlugin-usa\.1\.1\.2\.0005)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(head + R"(OnUnloadPlugIn> \*{18} SHUTDOWN Rhino-)" + quartet +
                                                    R"( NimbLiveSyncPlugin-usa\.1\.1\.2\.0005)")))
      << lines[1];
}

TEST(HostRun, LogFolderWithCharactersOutsideTheLocaleWorksInTheCLocale) {
  nimbtest::TempDir base;
  auto folder = base / "logs \xE6\x97\xA5\xE5\xBF\x97 \xF0\x9F\x98\x80";
  HostRun run = runHost(folder, {{"LC_ALL", "C"}, {"LANG", "C"}});
  ASSERT_EQ(run.result.exitCode, 0) << run.result.out;
  EXPECT_NE(run.log.find("STARTUP"), std::string::npos);
}

// With a display the module's application object starts wx and the Chinese catalogue of wx's
// own texts is looked up; without one wx is not running and the load must still go through.
TEST(HostRun, ChineseSystemLoadsWithAndWithoutADisplay) {
  for (bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "without a display" : "with the test's display, if any");
    nimbtest::TempDir logs;
    std::map<std::string, std::optional<std::string>> env = {{"LANG", "zh_CN.UTF-8"}, {"LC_ALL", std::nullopt}};
    if (headless) {
      env["DISPLAY"] = std::nullopt;
      env["WAYLAND_DISPLAY"] = std::nullopt;
    }
    auto result = nimbtest::runProcess({kHost, "--plugin", kModule, "--log-dir", logs.path().string()}, env);
    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_NE(result.out.find("Nimb Zari Rida for Rhino 1.1.2.0005 ("), std::string::npos) << result.out;
    EXPECT_NE(nimbtest::readFile(logs / "rhino.log").find("SHUTDOWN"), std::string::npos);
  }
}

// A display that is slow to answer (a virtual one serving many test processes at once) is given
// time: the host starts with a display named that only comes up a moment later, and the module's
// application object still starts wx on it.
TEST(HostRun, ADisplayThatAnswersLateIsWaitedFor) {
  const std::filesystem::path xvfb = "/usr/bin/Xvfb";
  if (!std::filesystem::exists(xvfb)) GTEST_SKIP() << "no Xvfb to play the late display";
  int display = 150;
  while (std::filesystem::exists("/tmp/.X" + std::to_string(display) + "-lock") ||
         std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(display))) {
    ++display;
  }
  const std::string name = ":" + std::to_string(display);
  nimbtest::TempDir work;
  const std::filesystem::path err = work / "stderr";
  // The display comes up 0.3 s after the host has started; the host's error stream is kept.
  const std::string script =
      "(sleep 0.3; exec \"$1\" \"$2\" -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1) & server=$!;"
      " DISPLAY=\"$2\" \"$3\" --plugin \"$4\" --log-dir \"$5\" 2>\"$6\"; status=$?;"
      " kill $server; wait $server; exit $status";
  auto result = nimbtest::runProcess(
      {"/bin/sh", "-c", script, "sh", xvfb.string(), name, kHost, kModule, (work / "logs").string(), err.string()},
      {{"WAYLAND_DISPLAY", std::nullopt}});
  EXPECT_EQ(result.exitCode, 0) << result.out;
  const std::string told = nimbtest::readFile(err);
  EXPECT_EQ(told.find("failed to start"), std::string::npos) << told;
  EXPECT_EQ(told.find("Unable to initialize GTK"), std::string::npos) << told;
}

TEST(HostRun, UnwritableLogFolderDoesNotStopTheLoad) {
  nimbtest::TempDir base;
  nimbtest::writeFile(base / "occupied", "a file, not a folder");
  HostRun run = runHost(base / "occupied");
  EXPECT_EQ(run.result.exitCode, 0) << run.result.out;
  EXPECT_NE(run.result.out.find("Nimb Zari Rida for Rhino 1.1.2.0005 ("), std::string::npos);
  EXPECT_EQ(nimbtest::readFile(base / "occupied"), "a file, not a folder");
}

}  // namespace
