// The "statistics" usage event sent when a document closes while a session tracks changes: node
// counts from the renderer library, lights of the last light send, texture formats of the sent
// materials and the texture-mapping kinds met while converting. User-interface thread only.
#pragma once

#include <set>
#include <vector>

#include "NimbPlugin.h"
#include "nimbStats.h"

struct NimbMaterialRecord;
struct UsageReporter;

// What the session controller gathers for the event.
struct SessionStatistics {
  NimbSession session = nullptr;
  // The last light send: its light count and the kinds seen (0 point, 1 spot, 2 linear, 3 rectangle).
  int lightCount = 0;
  std::vector<int> lightKinds;
  // The builder's material cache, in cache order (not owned).
  std::vector<const NimbMaterialRecord*> materials;
  // The push engine's texture-mapping kinds and whether a material used several channels.
  std::set<Nimb::Stats::TextureMapping> textureMappings;
  bool severalMappingChannels = false;
};

// The name of a light kind; "" (and an error line in the log) for an unknown kind.
std::string lightKindName(int kind);
// Puts the event's properties on the reporter (asks the library for the node counts).
void fillSessionStatistics(UsageReporter& reporter, const SessionStatistics& statistics);
// Builds the reporter, fills it and sends the event.
void reportSessionStatistics(const SessionStatistics& statistics);
