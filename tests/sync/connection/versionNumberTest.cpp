// Version texts of the renderer and of plug-ins: parsing and ordering.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "nimbClient.h"
#include "nimbPluginRecorder.h"

namespace {

struct ParseCase {
  std::string text;
  std::optional<VersionNumber> parsed;  // nullopt: the parse fails and the output keeps its value
};

TEST(VersionNumber, ParseTable) {
  const ParseCase cases[] = {
      {"2.7.0.1", VersionNumber{2, 7, 0, 1}},
      {"1.1.2.0005", VersionNumber{1, 1, 2, 5}},
      {"0000.0010.01.1", VersionNumber{0, 10, 1, 1}},
      {"1.2.3.4xyz", VersionNumber{1, 2, 3, 4}},
      {"1.1.2.0005-usa", VersionNumber{1, 1, 2, 5}},
      {"4294967295.0.0.4294967295", VersionNumber{4294967295u, 0, 0, 4294967295u}},
      {"4294967296.0.0.0", std::nullopt},
      {"1.2.3.99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"1.2.3", std::nullopt},
      {"1..2.3", std::nullopt},
      {"1.2.3.", std::nullopt},
      {".1.2.3", std::nullopt},
      {"a.b.c.d", std::nullopt},
      {"1,2,3,4", std::nullopt},
      {"+1.2.3.4", std::nullopt},
      {" 1.2.3.4", std::nullopt},
  };
  for (const auto& c : cases) {
    const VersionNumber before{9, 9, 9, 9};
    VersionNumber v = before;
    const bool ok = parseVersionNumber(v, c.text.data(), c.text.data() + c.text.size());
    EXPECT_EQ(ok, c.parsed.has_value()) << '"' << c.text << '"';
    EXPECT_EQ(v, c.parsed.value_or(before)) << '"' << c.text << '"';
  }
}

TEST(VersionNumber, DefaultIsZeroOneZeroZero) { EXPECT_EQ(VersionNumber{}, (VersionNumber{0, 1, 0, 0})); }

TEST(VersionNumber, PartsCompareAsUnsignedNumbers) {
  // Parts 2^31 apart: a signed difference of the parts would put these in the wrong order.
  EXPECT_LT((VersionNumber{0, 0, 0, 0}), (VersionNumber{2147483648u, 0, 0, 0}));
  EXPECT_LT((VersionNumber{1, 0, 0, 1}), (VersionNumber{1, 0, 0, 4294967295u}));
  EXPECT_GT((VersionNumber{3, 0, 0, 0}), (VersionNumber{2, 4294967295u, 4294967295u, 4294967295u}));
  EXPECT_EQ((VersionNumber{0, 10, 1, 1}), (VersionNumber{0, 10, 1, 1}));
}

struct RendererCase {
  std::wstring rendererVersion;
  bool atLeast27;
};

TEST(VersionNumber, RendererAtLeastTable) {
  const RendererCase cases[] = {
      {L"2.7.0.1", true},
      {L"2.7.0.0", true},
      {L"2.6.9.9999", false},
      {L"2.10.0.0", true},
      {L"3.0.0.0", true},
      {L"10.0.0.0", true},
      {L"", false},
      {L"2.7", false},
      {L"garbage", false},
      {L"2.7.0.0 beta", true},
      // A text filling the library's whole buffer without a terminator is read up to the buffer's end.
      {L"0000000000000000000000000002.7.", false},
  };
  for (const auto& c : cases) {
    nimbrecorder::reset();
    nimbrecorder::setRenderVersion(c.rendererVersion);
    EXPECT_EQ(VersionNumber(2, 7, 0, 0).rendererAtLeast(), c.atLeast27)
        << std::string(c.rendererVersion.begin(), c.rendererVersion.end());
  }
  nimbrecorder::reset();
}

}  // namespace
