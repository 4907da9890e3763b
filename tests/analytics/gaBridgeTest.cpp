// The statlib binding: which calls reach the bridge, the pending parameters, and how a missing
// or incomplete bridge is refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "gaBridge.h"
#include "statlibRecord.h"
#include "textConvert.h"
#include "windows.h"

using namespace nimbtest;

namespace {

class GaBridgeTest : public testing::Test {
 protected:
  void SetUp() override { useProgramFolderAsPlugInFolder(); }
  void TearDown() override { clearPlugInFolder(); }
  StatlibRecord record;
};

TEST_F(GaBridgeTest, InitStartsTheBridgeWithTheApplicationName) {
  initGa("Rhino");
  auto calls = record.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["call"], "InitGAWithoutClientID");
  EXPECT_EQ(calls[0]["kind"], 4);
  EXPECT_EQ(calls[0]["name"], "Rhino");
}

TEST_F(GaBridgeTest, PendingParametersGoOutOnceWithTheirLastValue) {
  gaSetEventParam("S_e", "k", "v1");
  gaSetEventParam("S_e", "k", "v2");
  gaSetEventParam("S_e", "other", "\xE4\xB8\xAD");
  gaSetEventParam("S_f", "k", "f");
  gaReportEvent("S_e", false);
  gaReportEvent("S_e", false);  // nothing pending any more
  gaReportEvent("", false);     // no call at all
  gaReportEvent(nullptr, false);

  auto reports = record.reports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0]["event"], "S_e");
  EXPECT_EQ(reports[0]["count"], 2);
  EXPECT_EQ(reports[0]["flag"], false);
  EXPECT_EQ(paramsOf(reports[0]), (std::map<std::string, std::string>{{"k", "v2"}, {"other", "\xE4\xB8\xAD"}}));
  EXPECT_EQ(reports[1]["event"], "S_e");
  EXPECT_EQ(reports[1]["paramsNull"], true);
  EXPECT_EQ(reports[1]["count"], 0);
}

struct LoadCase {
  const char* name;
  enum Folder { kNone, kEmpty, kWithoutReport } folder;
};

// Test names and failure messages show the row name, not the bytes of the row.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class RefusedBridgeTable : public testing::TestWithParam<LoadCase> {};

TEST_P(RefusedBridgeTable, ThrowsTheLoadErrorInsteadOfCallingThroughNull) {
  TempDir empty;
  std::wstring folder;
  switch (GetParam().folder) {
    case LoadCase::kNone:
      break;  // no plug-in folder: never a bare name
    case LoadCase::kEmpty:
      folder = empty.path().wstring();
      break;
    case LoadCase::kWithoutReport:
      folder = utf8ToWide(STATLIB_WITHOUT_REPORT_DIR);
      ASSERT_TRUE(std::filesystem::exists(std::filesystem::path(STATLIB_WITHOUT_REPORT_DIR) / "statlib.dll"));
      break;
  }
  try {
    loadGaBridge(folder);
    FAIL() << "the bridge was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to load statlib.dll");
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, RefusedBridgeTable,
                         testing::Values(LoadCase{"NoFolder", LoadCase::kNone}, LoadCase{"NoLibrary", LoadCase::kEmpty},
                                         LoadCase{"LibraryWithoutReportGA", LoadCase::kWithoutReport}),
                         [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST(GaBridgeLoad, TheBuiltBridgeHasBothCalledEntryPoints) {
  std::filesystem::path module(NIMB_PLUGIN_MODULE);
  GaBridge bridge = loadGaBridge(module.parent_path().wstring());
  EXPECT_NE(bridge.initWithoutClientId, nullptr);
  EXPECT_NE(bridge.report, nullptr);
  FreeLibrary(static_cast<HMODULE>(bridge.module));
}

// Without a plug-in folder the bridge cannot load; once it can, the next use loads it, and a
// report that failed left none of its parameters behind for the next event of that name.
TEST(GaBridgeRetry, AFailedReportLeavesNothingPendingAndTheNextUseLoads) {
  StatlibRecord record;
  clearPlugInFolder();
  gaSetEventParam("S_retry", "stale", "1");
  try {
    gaReportEvent("S_retry", false);
    GTEST_SKIP() << "the bridge was loaded earlier in this process";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Failed to load statlib.dll");
  }
  EXPECT_THROW(getGaBridge(), std::runtime_error);  // still nothing cached

  useProgramFolderAsPlugInFolder();
  gaSetEventParam("S_retry", "fresh", "2");
  gaReportEvent("S_retry", false);
  clearPlugInFolder();
  auto reports = record.reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(paramsOf(reports[0]), (std::map<std::string, std::string>{{"fresh", "2"}}));
}

}  // namespace
