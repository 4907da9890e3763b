// Start-up through the host: the launch event reaches the bridge when nimb-rhino loads the
// built plug-in, and a plug-in folder without the bridge makes the load fail cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "statlibRecord.h"

using namespace nimbtest;
namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Runs the host on the plug-in module with the bridge recording into the given file; returns
// the host's exit code.
int runHost(const fs::path& plugIn, const fs::path& logDir, const fs::path& record, const fs::path& errFile) {
  std::string command = "NIMB_STATLIB_RECORD=" + quoted(record) + " " + quoted(NIMB_RHINO_EXE) + " --plugin " +
                        quoted(plugIn) + " --log-dir " + quoted(logDir) + " --quiet >/dev/null 2>" + quoted(errFile);
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlugInLoad, LaunchEventReachesTheBridgeWithItsProperties) {
  TempDir tmp;
  ASSERT_EQ(runHost(NIMB_PLUGIN_MODULE, tmp.path(), tmp.path() / "statlib.jsonl", tmp.path() / "err.txt"), 0)
      << readFile(tmp.path() / "err.txt");
  auto calls = readRecordFile(tmp.path() / "statlib.jsonl");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0]["call"], "InitGAWithoutClientID");
  EXPECT_EQ(calls[0]["kind"], 4);
  EXPECT_EQ(calls[0]["name"], "Rhino");
  EXPECT_EQ(calls[1]["call"], "ReportGA");
  EXPECT_EQ(calls[1]["event"], "S_launch");
  EXPECT_EQ(calls[1]["flag"], false);
  auto params = paramsOf(calls[1]);
  EXPECT_EQ(params.size(), 7u);
  for (const char* key : {"nimb_version", "dcc_version", "platform_type", "if_live", "cid", "env", "sync_version"}) {
    EXPECT_TRUE(params.count(key)) << key;
  }
  EXPECT_EQ(params["platform_type"], "synclive");
  EXPECT_EQ(params["if_live"], "true");
  EXPECT_EQ(params["env"], "GLOBAL");
  EXPECT_EQ(params["sync_version"], "1.1.2.0005");
  EXPECT_EQ(params["dcc_version"].rfind("rhino_", 0), 0u);
  EXPECT_FALSE(params["nimb_version"].empty());
}

TEST(PlugInLoad, WithoutTheBridgeTheLoadFailsCleanly) {
  TempDir tmp;
  fs::path alone = tmp.path() / "plugin";
  fs::create_directories(alone);
  fs::copy_file(NIMB_PLUGIN_MODULE, alone / "NimbConv.rhp");
  ASSERT_FALSE(fs::exists(alone / "statlib.dll"));

  int code = runHost(alone / "NimbConv.rhp", tmp.path(), tmp.path() / "statlib.jsonl", tmp.path() / "err.txt");
  // The host's own "failed to load" path, not a crash or an escaped exception.
  EXPECT_EQ(code, 1);
  EXPECT_NE(readFile(tmp.path() / "err.txt").find("the plug-in failed to load"), std::string::npos);
  std::string log = readFile(tmp.path() / "rhino.log");
  EXPECT_NE(log.find("[E]"), std::string::npos) << log;
  EXPECT_NE(log.find("Failed to load statlib.dll"), std::string::npos) << log;
  EXPECT_FALSE(fs::exists(tmp.path() / "statlib.jsonl")) << "no event may reach any bridge";
}

// What the user reads when the bridge is missing or lacks an entry point: one line on the command
// line, in English with the plug-in's prefix on a Chinese system too, and nothing sent anywhere.
TEST(PlugInLoad, ABrokenBridgeIsToldOnceOnTheCommandLine) {
  struct Case {
    const char* what;
    bool withBrokenBridge;  // false: no "statlib.dll" at all
    const char* language;
  };
  const Case cases[] = {
      {"missing, English", false, "en_US.UTF-8"},
      {"without ReportGA, English", true, "en_US.UTF-8"},
      {"missing, Chinese", false, "zh_CN.UTF-8"},
      {"without ReportGA, Chinese", true, "zh_CN.UTF-8"},
  };
  const std::string line =
      "Nimb ZariRida: The plug-in was not loaded: \"statlib.dll\" beside it is missing or damaged. Please reinstall "
      "the plug-in.\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir tmp;
    fs::path alone = tmp.path() / "plugin";
    fs::create_directories(alone);
    fs::copy_file(NIMB_PLUGIN_MODULE, alone / "NimbConv.rhp");
    if (c.withBrokenBridge) fs::copy_file(fs::path(STATLIB_WITHOUT_REPORT_DIR) / "statlib.dll", alone / "statlib.dll");
    const fs::path out = tmp.path() / "out.txt";
    std::string command = "env -u LC_MESSAGES LC_ALL=" + std::string(c.language) + " LANG=" + c.language +
                          " NIMB_STATLIB_RECORD=" + quoted(tmp.path() / "statlib.jsonl") + " " + quoted(NIMB_RHINO_EXE) +
                          " --plugin " + quoted(alone / "NimbConv.rhp") + " --log-dir " + quoted(tmp.path()) +
                          " >" + quoted(out) + " 2>/dev/null";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const std::string printed = readFile(out);
    const auto at = printed.find(line);
    EXPECT_NE(at, std::string::npos) << printed;
    EXPECT_EQ(printed.find("statlib.dll", printed.find("statlib.dll", at) + 1), std::string::npos)
        << "told once: " << printed;
    EXPECT_FALSE(fs::exists(tmp.path() / "statlib.jsonl")) << "no event may reach any bridge";
  }
}

}  // namespace
