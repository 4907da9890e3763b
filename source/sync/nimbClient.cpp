#include "nimbClient.h"

#include <cstring>
#include <cwchar>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "nimbLog.h"
#include "rendererQueries.h"
#include "textConvert.h"

namespace {

constexpr VersionNumber kLegacyPluginLimit{0, 10, 1, 1};
constexpr int kMetaDataCapacity = 1025;

}  // namespace

std::string NimbClient::getRenderVersion() {
  wchar_t buffer[32] = {};
  NimbGetRenderVersion(buffer, 32);
  // The library may fill the whole buffer without a terminator: never read past it.
  return wideToUtf8(std::wstring(buffer, wcsnlen(buffer, 32)));
}

std::string NimbClient::getCid() { return rendererClientId(); }

bool parseVersionNumber(VersionNumber& out, const char* first, const char* last) {
  if (first == nullptr || last == nullptr || last < first) return false;
  std::uint32_t parts[4] = {0, 1, 0, 0};
  const char* p = first;
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == last || *p != '.') return false;
      ++p;
    }
    const char* digits = p;
    std::uint64_t value = 0;
    while (p != last && *p >= '0' && *p <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(*p - '0');
      // Leading zeros keep the value small, so any number of them is fine; only the value counts.
      if (value > std::numeric_limits<std::uint32_t>::max()) return false;
      ++p;
    }
    if (p == digits) return false;
    parts[i] = static_cast<std::uint32_t>(value);
  }
  out = VersionNumber{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

bool VersionNumber::rendererAtLeast() const {
  const std::string text = NimbClient::getRenderVersion();
  VersionNumber renderer;
  parseVersionNumber(renderer, text.data(), text.data() + text.size());
  return renderer >= *this;
}

std::string readProjectMetaData(NimbSession session) {
  std::vector<wchar_t> buffer(kMetaDataCapacity, L'\0');
  int capacity = kMetaDataCapacity;
  int length = NimbGetMetaData(session, buffer.data(), capacity);
  // A text as long as the buffer has no room for its terminator: ask again with room for it.
  if (length >= capacity && length < std::numeric_limits<int>::max() - 1) {
    capacity = length + 1;
    buffer.assign(static_cast<std::size_t>(length) + 2, L'\0');
    length = NimbGetMetaData(session, buffer.data(), capacity);
    if (length >= capacity) {
      NIMB_LOG_WARN("Renderer metadata grew while it was read ({} characters); using what fits", length);
    }
  }
  // Whatever the library wrote, the read stops at the buffer's end.
  return wideToUtf8(std::wstring(buffer.data(), wcsnlen(buffer.data(), static_cast<std::size_t>(capacity))));
}

namespace {

// The "dccPluginInfo" text of the project metadata, or nothing when the metadata has none.
// Throws nlohmann::json exceptions on malformed metadata. outerIsObject tells whether the outer
// level was an object with "metadata" (the project has metadata at all).
std::optional<std::string> dccPluginInfo(const std::string& text, bool& outerIsObject) {
  outerIsObject = false;
  const auto outer = nlohmann::json::parse(text);
  if (!outer.is_object() || !outer.contains("metadata")) return std::nullopt;
  outerIsObject = true;
  const auto inner = nlohmann::json::parse(outer.at("metadata").get<std::string>());
  if (!inner.is_object() || !inner.contains("dccPluginInfo")) return std::nullopt;
  return inner.at("dccPluginInfo").get<std::string>();
}

std::optional<VersionNumber> pluginVersionOf(const std::string& info) {
  static constexpr std::string_view kPrefix = "Rhino-";
  if (info.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
  VersionNumber v;
  if (!parseVersionNumber(v, info.data() + kPrefix.size(), info.data() + info.size())) return std::nullopt;
  return v;
}

}  // namespace

bool archieveUsingLegacyTexAlgo(NimbSession session) {
  const std::string text = readProjectMetaData(session);
  try {
    bool hasMetadata = false;
    const auto info = dccPluginInfo(text, hasMetadata);
    if (!hasMetadata) return false;
    NIMB_LOG_INFO("We have metadata");
    // A project synced by a plug-in that did not say who it was counts as legacy.
    if (!info || info->empty()) return true;
    const auto version = pluginVersionOf(*info);
    if (!version) return true;
    return *version <= kLegacyPluginLimit;
  } catch (const std::exception&) {
    return false;
  }
}

ProjectMetaData NimbClient::getNimbProjectMetaData(NimbSession session) {
  const std::string text = readProjectMetaData(session);
  ProjectMetaData result;
  try {
    bool hasMetadata = false;
    const auto info = dccPluginInfo(text, hasMetadata);
    if (!info || info->empty()) return result;
    result.hasPluginInfo = true;
    result.version = pluginVersionOf(*info);
  } catch (const std::exception& e) {
    NIMB_LOG_WARN("{} {}", text, e.what());
    return ProjectMetaData{};
  } catch (...) {
    NIMB_LOG_WARN("{}", text);
    return ProjectMetaData{};
  }
  return result;
}
