// The renderer project's metadata: what it says about the plug-in that synced it last.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "NimbPlugin.h"
#include "nimbClient.h"
#include "nimbPluginRecorder.h"
#include "recorderSession.h"

namespace {

// The project metadata as the renderer stores it: {"metadata": "<JSON text>"}.
std::wstring withPluginInfo(const std::string& info) {
  // The inner object is dumped to text and stored as a string value, mirroring the renderer's
  // two-level format.
  nlohmann::json inner{{"dccPluginInfo", info}};
  nlohmann::json outer{{"metadata", inner.dump()}};
  auto text = outer.dump();
  // The char-by-char widening holds because every plug-in info used here is ASCII.
  return std::wstring(text.begin(), text.end());
}

// legacy is what archieveUsingLegacyTexAlgo must return; version stays nullopt whenever no
// four-part version follows "Rhino-".
struct MetaCase {
  const char* name;
  std::wstring metadata;
  bool legacy;
  bool hasPluginInfo;
  std::optional<VersionNumber> version;
};

class ProjectMetaDataTest : public nimbtest::RecorderTest {};

TEST_F(ProjectMetaDataTest, Table) {
  const MetaCase cases[] = {
      {"empty object: no metadata", L"{}", false, false, std::nullopt},
      {"nothing at all", L"", false, false, std::nullopt},
      {"not JSON", L"{\"metadata\": ", false, false, std::nullopt},
      {"not an object", L"[1,2]", false, false, std::nullopt},
      {"metadata not a string", L"{\"metadata\": 5}", false, false, std::nullopt},
      {"inner text not JSON", L"{\"metadata\": \"{oops\"}", false, false, std::nullopt},
      {"inner without plug-in info", L"{\"metadata\": \"{}\"}", true, false, std::nullopt},
      {"inner plug-in info not a string", L"{\"metadata\": \"{\\\"dccPluginInfo\\\": 7}\"}", false, false,
       std::nullopt},
      {"empty plug-in info", withPluginInfo(""), true, false, std::nullopt},
      {"0.10.1.1 is the last legacy one", withPluginInfo("Rhino-0.10.1.1"), true, true, VersionNumber{0, 10, 1, 1}},
      {"older", withPluginInfo("Rhino-0.9.5.3"), true, true, VersionNumber{0, 9, 5, 3}},
      {"first new one", withPluginInfo("Rhino-0.10.1.2"), false, true, VersionNumber{0, 10, 1, 2}},
      {"current with region", withPluginInfo("Rhino-1.1.2.0005-usa"), false, true, VersionNumber{1, 1, 2, 5}},
      {"Rhino alone", withPluginInfo("Rhino"), true, true, std::nullopt},
      {"Rhino- without a version", withPluginInfo("Rhino-"), true, true, std::nullopt},
      {"another host", withPluginInfo("Other-1.0.0.0"), true, true, std::nullopt},
  };
  // Each row replaces the recorder's metadata and reads it through the fixture's session; the
  // row's name tags any failure.
  for (const auto& c : cases) {
    nimbrecorder::setMetaData(c.metadata);
    EXPECT_EQ(archieveUsingLegacyTexAlgo(session), c.legacy) << c.name;
    const ProjectMetaData m = NimbClient::getNimbProjectMetaData(session);
    EXPECT_EQ(m.hasPluginInfo, c.hasPluginInfo) << c.name;
    EXPECT_EQ(m.version, c.version) << c.name;
  }
}

TEST_F(ProjectMetaDataTest, LongMetadataIsReadWholeWithOneRetry) {
  // 1025 characters fill the first buffer exactly, leaving no room for a terminator: asked again.
  for (std::size_t length : {1024u, 1025u, 1026u, 5000u}) {
    // Trailing spaces are JSON whitespace, so the padded text still parses with the same plug-in
    // info.
    std::string padding(length - withPluginInfo("Rhino-0.9.0.0").size(), ' ');
    std::wstring metadata = withPluginInfo("Rhino-0.9.0.0") + std::wstring(padding.begin(), padding.end());
    ASSERT_EQ(metadata.size(), length);
    nimbrecorder::setMetaData(metadata);
    // A fresh session per length makes calls(s) list only this read's metadata calls.
    NimbSession s = CreateSession();
    EXPECT_EQ(readProjectMetaData(s).size(), length) << length;
    std::vector<std::int64_t> capacities;
    for (const auto& call : nimbrecorder::calls(s)) {
      if (call.name == "NimbGetMetaData") capacities.push_back(call.ints[0]);
    }
    if (length < 1025) {
      EXPECT_EQ(capacities, (std::vector<std::int64_t>{1025})) << length;
    } else {
      // For 5000 characters the capacities are 1025 and then 5001; for 1024 one read of 1025 is
      // enough.
      EXPECT_EQ(capacities, (std::vector<std::int64_t>{1025, static_cast<std::int64_t>(length) + 1})) << length;
    }
    EXPECT_TRUE(archieveUsingLegacyTexAlgo(s)) << length;
    DestroySession(s);
  }
}

}  // namespace
