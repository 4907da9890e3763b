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

}  // namespace
