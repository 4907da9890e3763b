/*
 * Collects the document's lights and sends them to the renderer, either as entity properties or as
 * one XML document. forEachSentLight is the one walk of the light table that both senders share.
 * It filters the lights, builds each SentLight, and updates the process-wide count and kind set;
 * sendLights resets these first and getLightStatistics reads them afterwards. lightTransform turns
 * each light's location and axes into a renderer matrix, while the XML helpers escape user text
 * and nest each layer's lights under a group whose parent is the file's group "0".
 */
#include "nimbLights.h"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <cmath>
#include <set>

#include "RhRdkHeaders.h"
#include "nimbClient.h"
#include "nimbUtils.h"
#include "rhinoSdk.h"
#include "uiThread.h"
#include "usageEvents.h"
#include "usageReporter.h"

namespace {

// Only sendLights resets this, and forEachSentLight adds one per light it hands on, so after a
// send it equals the number of lights sent.
int g_lightCount = 0;
// A set, so each kind is held once however many lights share it, and iteration yields the
// ascending order getLightStatistics appends.
std::set<int> g_lightKinds;

// The part of a path after its last "\" or "/".
std::wstring fileNameOf(const wchar_t* path) {
  // A null path gives an empty name and a path without separators comes back whole;
  // "C:\models\a.3dm" gives "a.3dm".
  std::wstring p = path != nullptr ? path : L"";
  const auto slash = p.find_last_of(L"\\/");
  return slash == std::wstring::npos ? p : p.substr(slash + 1);
}

// A light that SendLights sends, with everything both paths need.
struct SentLight {
  const CRhinoLight* object;
  int kind;
  std::wstring id;
  std::wstring name;
  const CRhinoLayer* layer;
};

// Walks the light table in order, skipping deleted, inactive and kind-less lights, and counts
// each light it hands on.
template <class Visit>
void forEachSentLight(const CRhinoDoc& doc, Visit&& visit) {
  const CRhinoLightTable& table = doc.LightTable();
  for (int i = 0; i < table.LightCount(); ++i) {
    const CRhinoLight& object = table[i];
    // Deleted and inactive lights are neither sent nor counted.
    if (object.IsDeleted() || !object.IsActiveInDocument()) continue;
    const std::optional<int> kind = lightKind(object.Light());
    if (!kind) continue;
    ++g_lightCount;
    g_lightKinds.insert(*kind);
    const std::wstring id = uuidToWString(object.Id());
    // The user's name gets the first four characters of the id appended, so lights named alike
    // still differ; "Lamp" with an id starting "1A2B" becomes "Lamp1A2B".
    visit(SentLight{&object, *kind, id, object.Name().str() + id.substr(0, 4), &object.ObjectLayer()});
  }
}

bool hasExtent(int kind) {
  // Only these two kinds are sent with sizes; point and spot lights go without them.
  return kind == static_cast<int>(LightKind::linear) || kind == static_cast<int>(LightKind::rectangular);
}

// Integer part of |v| * factor, in double precision (the renderer takes whole sizes).
double wholeSize(const ON_3dVector& v, double factor) { return std::trunc(v.Length() * factor); }

// Text for an XML element: markup characters escaped; characters that XML 1.0 does not allow
// (control characters other than tab, line feed and carriage return, lone surrogates, U+FFFE and
// U+FFFF) replaced by U+FFFD, since names come from the user and the renderer's parser would
// refuse the whole document.
void appendEscaped(std::wstring& out, const std::wstring& text) {
  for (wchar_t c : text) {
    const auto u = static_cast<std::uint32_t>(c);
    switch (c) {
      case L'&':
        out += L"&amp;";
        break;
      case L'<':
        out += L"&lt;";
        break;
      case L'>':
        out += L"&gt;";
        break;
      case L'"':
        out += L"&quot;";
        break;
      case L'\'':
        out += L"&apos;";
        break;
      default:
        if ((u < 0x20 && c != L'\t' && c != L'\n' && c != L'\r') || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE ||
            u == 0xFFFF || u > 0x10FFFF) {
          out += wchar_t(0xFFFD);
        } else {
          out += c;
        }
    }
  }
}

void element(std::wstring& out, const wchar_t* name, const std::wstring& value) {
  // An empty value gives a self-closing element, so element(out, L"GroupId", L"") writes
  // "<GroupId/>"; names are never escaped.
  if (value.empty()) {
    out += fmt::format(L"<{}/>", name);
    return;
  }
  out += fmt::format(L"<{}>", name);
  appendEscaped(out, value);
  out += fmt::format(L"</{}>", name);
}

void lightGroup(std::wstring& out, const std::wstring& id, const std::wstring& parent, const std::wstring& name) {
  out += L"<LightGroup>";
  element(out, L"GroupId", id);
  element(out, L"ParentGroupId", parent);
  element(out, L"GroupName", name);
  out += L"</LightGroup>";
}

}  // namespace

std::optional<int> lightKind(const ON_Light& light) {
  // The first test that passes decides the kind.
  if (light.IsPointLight()) return static_cast<int>(LightKind::point);
  if (light.IsSpotLight()) return static_cast<int>(LightKind::spot);
  if (light.IsLinearLight()) return static_cast<int>(LightKind::linear);
  if (light.IsRectangularLight()) return static_cast<int>(LightKind::rectangular);
  return std::nullopt;
}

bool lightTransform(const ON_Light& light, float unitScale, RendererMatrix& out) {
  const std::optional<int> kind = lightKind(light);
  if (!kind) return false;
  const ON_3dPoint location = light.Location();
  // Every kind starts as a translation to the light's location, and point lights keep only that.
  ON_Xform frame = ON_Xform::TranslationTransformation(ON_3dVector(location.x, location.y, location.z));
  switch (static_cast<LightKind>(*kind)) {
    case LightKind::point:
      break;
    case LightKind::spot: {
      ON_Xform turn;
      turn.Rotation(ON_3dVector(0, 0, -1), light.Direction().UnitVector(), ON_3dPoint::Origin);
      // frame * turn applies the rotation first and the translation after, so the spot turns about
      // its own origin, taking the downward -Z axis onto its direction.
      frame = frame * turn;
      break;
    }
    case LightKind::linear:
    case LightKind::rectangular: {
      const ON_3dVector length = light.Length(), width = light.Width();
      // The location is treated as a corner, and half of length plus width reaches the centre:
      // location (0,0,0), length (4,0,0) and width (0,2,0) give origin (2,1,0).
      const ON_3dPoint origin = location + (length + width) * 0.5;
      const ON_3dVector x = length.UnitVector();
      ON_3dVector y = width.UnitVector();
      // A linear light's Z axis is the normal of its length and width, while a rectangular light's
      // Z axis is its direction reversed.
      ON_3dVector z = *kind == static_cast<int>(LightKind::linear) ? ON_CrossProduct(length, width).UnitVector()
                                                                   : -light.Direction().UnitVector();
      // A linear light has no width as a rule; its frame would have zero Y and Z axes, a
      // singular matrix the renderer cannot orient. Complete it around the light's line.
      if (y.IsZero() && y.PerpendicularTo(x)) {
        if (*kind == static_cast<int>(LightKind::linear)) z = ON_CrossProduct(x, y);
      }
      // Builds the matrix that maps the local frame given by x, y, z and origin into world
      // coordinates.
      frame.CameraToWorld(origin, x, y, z);
      break;
    }
  }
  out = xformToRendererMatrix(frame, unitScale);
  return true;
}

std::wstring uuidToWString(const ON_UUID& id) { return CRhRdkUuid(id).String(36).str(); }

void getLightStatistics(int& count, std::vector<int>& kinds) {
  count = g_lightCount;
  // Appends rather than replaces, so a caller wanting only the kinds passes an empty vector.
  kinds.insert(kinds.end(), g_lightKinds.begin(), g_lightKinds.end());
}

void sendLights(NimbSession session, CRhinoDoc* doc, float unitScale) {
  requireUiThread(UiOperation::lightsSend);
  g_lightCount = 0;
  g_lightKinds.clear();
  // Runs as sendLights leaves, after an exception too, so the event carries whatever count was
  // reached.
  ScopeExitAction report([] {
    UsageReporter event(usage_events::kSyncLight);
    event.addIntProperty(usage_events::kValueNumber, g_lightCount);
  });
  // Both paths fill the same statistics through forEachSentLight; only the wire format differs.
  if (VersionNumber{2, 7, 0, 0}.rendererAtLeast()) {
    sendLightsAsEntities(session, doc, unitScale);
  } else {
    sendLightsAsXml(session, doc, unitScale);
  }
}

void sendLightsAsEntities(NimbSession session, CRhinoDoc* doc, float unitScale) {
  constexpr int kLightEntity = 1;
  // Clearing first makes each send replace the renderer's lights and path names rather than add to
  // them.
  NimbClearLights(session);
  NimbClearPathElementNames(session);
  // Path element "0" is the file name; the set below names each layer's path element once, by its
  // id.
  NimbSetPathElementName(session, L"0", fileNameOf(doc->GetPathName()).c_str());
  std::set<const CRhinoLayer*> named;
  forEachSentLight(*doc, [&](const SentLight& l) {
    if (named.insert(l.layer).second) {
      NimbSetPathElementName(session, uuidToWString(l.layer->Id()).c_str(), l.layer->Name().Array());
    }
    const wchar_t* id = l.id.c_str();
    NimbAddLight(session, id);
    NimbSetEntityStringProperty(session, kLightEntity, id, L"id", id);
    NimbSetEntityStringProperty(session, kLightEntity, id, L"path", (L"Lights/" + l.id).c_str());
    NimbSetEntityIntProperty(session, kLightEntity, id, L"type", l.kind);
    NimbSetEntityStringProperty(session, kLightEntity, id, L"light_name", l.name.c_str());
    // Every light gets the same brightness of 40; no value is read from the document.
    NimbSetEntityFloatProperty(session, kLightEntity, id, L"brightness", 40.0f);
    NimbSetEntityStringProperty(session, kLightEntity, id, L"group_id", uuidToWString(l.layer->Id()).c_str());
    const ON_Light& light = l.object->Light();
    if (hasExtent(l.kind)) {
      // Millimetres: ten times the renderer's centimetres.
      NimbSetEntityFloatProperty(session, kLightEntity, id, L"size_x",
                                 static_cast<float>(wholeSize(light.Width(), double(unitScale) * 10.0)));
      // Width goes to size_x and length to size_y; a length of 5 with unitScale 2 gives 5 × 2 × 10
      // = 100.
      NimbSetEntityFloatProperty(session, kLightEntity, id, L"size_y",
                                 static_cast<float>(wholeSize(light.Length(), double(unitScale) * 10.0)));
    }
    RendererMatrix transform{};
    // Only kinded lights reach this callback, so lightTransform always fills the transform here.
    lightTransform(light, unitScale, transform);
    NimbSetEntityFloatArrayProperty(session, kLightEntity, id, L"transform", transform.data(), 16);
  });
  NimbSendLights(session);
}

void sendLightsAsXml(NimbSession session, CRhinoDoc* doc, float unitScale) {
  std::wstring body;
  std::set<const CRhinoLayer*> grouped;
  forEachSentLight(*doc, [&](const SentLight& l) {
    const std::wstring layerId = uuidToWString(l.layer->Id());
    if (grouped.insert(l.layer).second) lightGroup(body, layerId, L"0", l.layer->Name().str());
    body += L"<LightSource>";
    element(body, L"UpdateMode", L"0");
    element(body, L"LightId", l.id);
    element(body, L"ParentGroupId", layerId);
    element(body, L"LightName", l.name);
    element(body, L"type", std::to_wstring(l.kind));
    element(body, L"Brightness", L"40");
    const ON_Light& light = l.object->Light();
    if (hasExtent(l.kind)) {
      // Here sizes are in unitScale units without the factor ten; a length of 5 with unitScale 2
      // gives SizeY "10".
      element(body, L"SizeX", fmt::format(L"{}", static_cast<long long>(wholeSize(light.Width(), unitScale))));
      element(body, L"SizeY", fmt::format(L"{}", static_cast<long long>(wholeSize(light.Length(), unitScale))));
    }
    RendererMatrix transform{};
    lightTransform(light, unitScale, transform);
    // Shortest text that reads back as the same float ("1" for 1.0f).
    element(body, L"Transform", fmt::format(L"{}", fmt::join(transform, L",")));
    body += L"</LightSource>";
  });
  // The file's group comes after all lights and layer groups, carrying the id "0" that each layer
  // group names as its parent.
  lightGroup(body, L"0", L"", fileNameOf(doc->GetPathName()));
  const std::wstring xml = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Root>" + body + L"</Root>";
  // Sent as one document; with no lights, Root holds only the file's group.
  SendLightsDataXml(session, doc->GetPathName(), xml.c_str());
}
