/*
 * Turns the gathered session statistics into the properties of one usage event, each list going to
 * both the ga and sensor sides of the reporter. fillSessionStatistics asks GetNodeStatics for the
 * instance and mesh counts, names each light kind, collects the distinct texture file extensions
 * of the cached materials and names each texture-mapping kind before setting the properties.
 * reportSessionStatistics wraps this in a reporter made with "statistics".
 */
#include "sessionStatistics.h"

#include <string>

#include "changeSet.h"
#include "nimbLights.h"
#include "nimbLog.h"
#include "nimbMaterialRecord.h"
#include "nimbRhEventWatcher.h"
#include "usageReporter.h"

std::string lightKindName(int kind) {
  // Linear search of the name table; the first entry with this value wins.
  for (const auto& [value, name] : NimbNameTable<LightKind>::entries) {
    if (value == kind) return name;
  }
  NIMB_LOG_ERROR("Unexpected light type: {}", kind);
  return "";
}

namespace {
void addList(UsageReporter& reporter, const std::string& key, const std::vector<std::string>& items) {
  reporter.ga.addListProperty(key, items);
  reporter.sensor.properties.setList(key, items);
}
}  // namespace

void fillSessionStatistics(UsageReporter& reporter, const SessionStatistics& statistics) {
  unsigned instances = 0;
  unsigned meshes = 0;
  GetNodeStatics(statistics.session, &instances, &meshes);

  std::vector<std::string> lightKinds;
  // An unknown kind still adds an empty name, so the list keeps one entry per light kind seen.
  for (int kind : statistics.lightKinds) lightKinds.push_back(lightKindName(kind));

  // A set, so each extension is listed once and in sorted order.
  std::set<std::string> formats;
  for (const NimbMaterialRecord* material : statistics.materials) {
    if (material == nullptr) continue;
    for (const auto& texture : material->textures) {
      if (texture) collectTextureExtension(formats, *texture);
    }
  }

  std::vector<std::string> mappings;
  for (Nimb::Stats::TextureMapping m : statistics.textureMappings) mappings.push_back(textureMappingName(m));

  reporter.addUIntProperty("mesh_number", meshes);
  reporter.addUIntProperty("instance_number", instances);
  addList(reporter, "material_uv_edit", mappings);
  addList(reporter, "map_format", std::vector<std::string>(formats.begin(), formats.end()));
  reporter.addInt64Property("light_number", statistics.lightCount);
  addList(reporter, "dcclight_type", lightKinds);
  // Only the presence of this property carries meaning; its value is always empty.
  if (statistics.severalMappingChannels) {
    reporter.ga.addProperty("material_uv_channel", "");
    reporter.sensor.properties.setString("material_uv_channel", "");
  }
}

void reportSessionStatistics(const SessionStatistics& statistics) {
  UsageReporter reporter("statistics");
  fillSessionStatistics(reporter, statistics);
}
