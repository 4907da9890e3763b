// Sending the document's lights to the renderer (the SendLights command).
//
// Lights never travel with a push: each SendLights replaces the renderer's lights with the
// document's point, spot, linear and rectangular lights (other kinds are skipped). Renderers of
// 2.7 and later get light entities, older ones one XML document. Both count what they sent for
// the "sync_light" event and for the statistics event at document close.
//
// Threads: user-interface thread only; the statistics are process-wide and unlocked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "nimbFormatters.h"
#include "opennurbs.h"
#include "rendererAxes.h"

class CRhinoDoc;

// The renderer's light kinds ("type" of a light entity).
enum class LightKind : int { point = 0, spot = 1, linear = 2, rectangular = 3 };

template <>
struct NimbNameTable<LightKind> {
  static constexpr std::pair<int, const char*> entries[] = {
      {0, "Point"}, {1, "Spot"}, {2, "Linear"}, {3, "Rectangle"}};
};
NIMB_NAME_TABLE_FORMATTER(LightKind);

// The kind of a light, tested point, spot, linear, rectangular in that order; none for any
// other light (directional, ambient).
std::optional<int> lightKind(const ON_Light& light);
// The light's frame in renderer axes (column-major, X and Y swapped, translation times
// unitScale). False (out untouched) for a light without kind.
bool lightTransform(const ON_Light& light, float unitScale, RendererMatrix& out);
// The 36-character upper-case text of an id.
std::wstring uuidToWString(const ON_UUID& id);

// The lights counted by the last SendLights and their kinds in ascending order (appended).
void getLightStatistics(int& count, std::vector<int>& kinds);

// The command body: resets the statistics, sends the lights the way the renderer's version
// asks for, and reports "sync_light" with the number sent when it ends (also by an exception).
// unitScale: the renderer's centimetres per model unit.
void sendLights(NimbSession session, CRhinoDoc* doc, float unitScale);
void sendLightsAsEntities(NimbSession session, CRhinoDoc* doc, float unitScale);
void sendLightsAsXml(NimbSession session, CRhinoDoc* doc, float unitScale);
