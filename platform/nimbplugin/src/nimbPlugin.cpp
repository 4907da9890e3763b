/*
 * Implements the library's exported calls on top of the shared recorder state in
 * nimbstate::state(), which is guarded by one mutex. Each call first logs itself through a Rec,
 * which records it, counts it or does nothing depending on the mode, and then updates the
 * session's data. A live-sync session gathers JSON operations in pendingOps and entity properties
 * in an entities map, and a send call turns the chosen entities into operations and hands the
 * whole batch to nimblink::deliver. An export session instead keeps its closed nodes in a shared
 * ExportContent for SaveToFile. Nodes are built per thread: MaxBeginNode opens one for the calling
 * thread, the mesh calls add to it and MaxEndNode closes it, so each thread must pair its own
 * calls.
 */
#include "NimbPlugin.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <set>
#include <thread>
#include <utility>

#include "nimbFiles.h"
#include "nimbPluginState.h"

using nimbstate::make;
using nimbstate::record;
using nimbstate::state;
using nimbstate::utf8;
using nlohmann::json;

namespace {

// Builds and records one call; texts, integers and floats are appended in argument order. When
// calls are not recorded (the host) it does nothing; in the counting mode it counts the call and
// the bytes of its texts and arrays without copying them.
class Rec {
 public:
  // Counting is checked before recording, so counting wins when both flags are on. In the none
  // mode call_ stays empty and the destructor records nothing.
  Rec(const char* name, void* s) {
    if (nimbstate::counting()) {
      nimbstate::countCall();
      mode_ = Mode::count;
    } else if (nimbstate::recording()) {
      mode_ = Mode::record;
      call_ = make(name, s);
    }
  }
  // A temporary Rec records at the end of its full statement, after the chained arguments are
  // appended. A named Rec, as in SaveToFile, records when the function returns, so a result
  // appended later is included.
  ~Rec() {
    if (mode_ == Mode::record) record(std::move(call_));
  }
  // Copying is deleted so that one Rec can never record its call twice.
  Rec(const Rec&) = delete;
  Rec& operator=(const Rec&) = delete;
  Rec& t(const wchar_t* w) {
    if (mode_ == Mode::record) call_.texts.push_back(utf8(w));
    // Counting uses wide characters times sizeof(wchar_t), without the terminator. A null text
    // counts nothing but records as an empty string.
    if (mode_ == Mode::count && w != nullptr) nimbstate::countBytes(std::wcslen(w) * sizeof(wchar_t));
    return *this;
  }
  // Narrow texts are recorded as they are, with null recorded as empty. They add nothing to the
  // byte count.
  Rec& n(const char* s) {
    if (mode_ == Mode::record) call_.texts.push_back(s ? s : "");
    return *this;
  }
  Rec& i(std::int64_t v) {
    if (mode_ == Mode::record) call_.ints.push_back(v);
    return *this;
  }
  Rec& f(float v) {
    if (mode_ == Mode::record) call_.floats.push_back(v);
    return *this;
  }
  Rec& fs(const float* v, std::size_t count) {
    // A null array appends nothing, so the record cannot tell a null array from a count of zero.
    if (mode_ == Mode::record && v != nullptr) call_.floats.insert(call_.floats.end(), v, v + count);
    if (mode_ == Mode::count && v != nullptr) nimbstate::countBytes(count * sizeof(float));
    return *this;
  }

 private:
  enum class Mode { none, record, count };
  Mode mode_ = Mode::none;
  nimbrecorder::Call call_;
};

// In the counting mode a call that builds or sends scene data stops after its Rec.
bool counting() { return nimbstate::counting(); }

// Test hook: NIMB_RENDER_END_NODE_MS (read at the first node's end) makes every MaxEndNode take that
// many milliseconds more, as a slow build of the library would, so a push's workers keep its flush
// waiting for as long as a test needs. Unset, empty or not a number from 1 to INT_MAX: no delay.
std::chrono::milliseconds endNodeDelay() {
  // The static is initialised once, on the first call, with thread-safe initialisation as the
  // language requires. For example, "250" gives 250 ms; "25x" is rejected because *end is not the
  // terminator, and "0" is rejected as below 1.
  static const std::chrono::milliseconds delay = [] {
    const char* v = std::getenv("NIMB_RENDER_END_NODE_MS");
    if (v == nullptr || *v == '\0') return std::chrono::milliseconds(0);
    char* end = nullptr;
    const long ms = std::strtol(v, &end, 10);
    if (end == v || *end != '\0' || ms < 1 || ms > INT_MAX) return std::chrono::milliseconds(0);
    return std::chrono::milliseconds(ms);
  }();
  return delay;
}

// Copies a text into a caller's buffer of capacity characters. The library terminates what it
// writes, truncating a longer text; with the unterminated-fill hook a text that fills the
// buffer is written without its terminator, as a careless library build would.
template <class Ch>
void copyText(const std::basic_string<Ch>& text, Ch* buffer, int capacity) {
  // A null buffer or a capacity of zero or less writes nothing at all.
  if (buffer == nullptr || capacity <= 0) return;
  bool fillWhole;
  {
    // Only the flag is read under the lock; the copy itself runs unlocked on the local text.
    std::lock_guard lock(state().mutex);
    fillWhole = state().fillWholeBuffers;
  }
  auto cap = static_cast<std::size_t>(capacity);
  // With capacity 4 and text "abcd" (size 4), the hook writes four characters and no terminator.
  // Without the hook, n = min(4, 3) = 3 and the buffer gets "abc" followed by a terminator. A text
  // such as "ab" that is shorter than capacity takes the normal path even with the hook on.
  if (fillWhole && text.size() >= cap) {
    std::copy_n(text.data(), cap, buffer);
    return;
  }
  std::size_t n = std::min(text.size(), cap - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = Ch(0);
}

// A null pointer yields an empty array whatever count is passed.
json floats(const float* v, std::size_t count) {
  json a = json::array();
  if (v != nullptr) {
    for (std::size_t k = 0; k < count; ++k) a.push_back(v[k]);
  }
  return a;
}

// Runs fn on the session's data when the session is live (created for live sync and not yet
// destroyed). Calls on unknown or destroyed handles are already flagged by the recorder.
template <class Fn>
void withLiveSession(NimbSession s, Fn&& fn) {
  // fn runs with the state lock held. Export sessions, whose live flag is false, and destroyed
  // sessions, which are absent from live, are both skipped silently.
  std::lock_guard lock(state().mutex);
  if (state().live.count(s) == 0) return;
  auto it = state().sessions.find(s);
  if (it == state().sessions.end() || !it->second.live) return;
  fn(it->second);
}

// The operation is serialised before the lock is taken. Operations for sessions that are not
// live-sync are dropped.
void queue(NimbSession s, const json& op) {
  std::string text = op.dump();
  withLiveSession(s, [&](nimbstate::SessionData& d) { d.pendingOps.push_back(std::move(text)); });
}

// Every send hands the renderer all the session built since its last send, in call order.
// Entity properties become operations first: only those of the given kinds (all when empty).
void send(NimbSession s, const char* channel, const std::set<int>& kinds, const json& extra = nullptr) {
  // extraText is serialised before the lock. ops and wireId are copied out so that deliver runs
  // after the lock is released.
  std::string wireId;
  std::vector<std::string> ops;
  bool any = false;
  std::string extraText = extra.is_null() ? std::string() : extra.dump();
  withLiveSession(s, [&](nimbstate::SessionData& d) {
    for (auto it = d.entities.begin(); it != d.entities.end();) {
      // An empty kinds set matches every kind. Flushed entities are erased, so each property set
      // is sent only once.
      if (kinds.empty() || kinds.count(it->first.first) != 0) {
        d.pendingOps.push_back(
            json{{"op", "entity"}, {"kind", it->first.first}, {"id", it->first.second}, {"properties", it->second}}
                .dump());
        it = d.entities.erase(it);
      } else {
        ++it;
      }
    }
    // The extra operation always comes after the entity operations flushed by the same send.
    if (!extra.is_null()) d.pendingOps.push_back(std::move(extraText));
    ops = std::exchange(d.pendingOps, {});
    wireId = d.wireId;
    any = true;
  });
  // any stays false for a session that is not live-sync, so such a session delivers nothing.
  if (any) nimblink::deliver(wireId, channel, std::move(ops));
}

// Properties are keyed by (kind, id) and then by name, so setting the same name again replaces its
// type and value. A fresh entry starts as null and is turned into an object before use.
void setEntity(NimbSession s, int kind, const wchar_t* id, const wchar_t* name, const char* type, json value) {
  withLiveSession(s, [&](nimbstate::SessionData& d) {
    auto& props = d.entities[{kind, utf8(id)}];
    if (!props.is_object()) props = json::object();
    props[utf8(name)] = json{{"type", type}, {"value", std::move(value)}};
  });
}

// Unlike withLiveSession, this only checks the live set, so export sessions also keep their
// materials for NimbSaveMaterialToFile. The queued operation still reaches only live-sync
// sessions.
void setMaterialProperty(NimbSession s, const wchar_t* id, const wchar_t* name, const char* kind, json value) {
  std::string mid = utf8(id), pname = utf8(name);
  {
    std::lock_guard lock(state().mutex);
    if (state().live.count(s) != 0) {
      auto& d = state().sessions[s];
      // materialOrder records each id once, at its first use by any material call, which fixes the
      // order the material file is written in.
      if (d.materials.count(mid) == 0) d.materialOrder.push_back(mid);
      auto& props = d.materials[mid].properties;
      auto it = std::find_if(props.begin(), props.end(), [&](auto& p) { return p.first == pname; });
      // A property keeps its first position, and setting it again replaces only its kind and
      // value.
      if (it == props.end()) {
        props.push_back({pname, {kind, value}});
      } else {
        it->second = {kind, value};
      }
    }
  }
  queue(s, json{{"op", "materialProperty"}, {"id", mid}, {"name", pname}, {"type", kind}, {"value", value}});
}

// The content of an export session that is still live; null for live-sync sessions.
std::shared_ptr<nimbstate::ExportContent> exportContent(NimbSession s) {
  std::lock_guard lock(state().mutex);
  if (state().live.count(s) == 0) return nullptr;
  auto it = state().sessions.find(s);
  return it == state().sessions.end() ? nullptr : it->second.content;
}

json meshJson(const nimbrecorder::MeshRecord& m) {
  return json{{"material", m.materialId}, {"vertexCount", m.vertexCount}, {"indexCount", m.indexCount},
              {"positions", m.positions}, {"normals", m.normals},         {"uvs", m.uvs},
              {"indices", m.indices}};
}

}  // namespace

NimbSession CreateSession() {
  // A fresh one-byte allocation gives each session a distinct address to use as its handle.
  void* s = new char(0);
  {
    std::lock_guard lock(state().mutex);
    state().known.insert(s);
    state().live.insert(s);
    auto& d = state().sessions[s];
    // Wire ids are "S" followed by a process-wide counter, so two sessions never share one.
    d.wireId = "S" + std::to_string(state().nextSessionNumber++);
    // The sync mode is read only here. A later SetSyncMode leaves existing sessions as they are.
    d.live = state().syncMode == 1;
    if (!d.live) d.content = std::make_shared<nimbstate::ExportContent>();
  }
  // The call is logged with a null session so the recorder does not check it against the live set.
  // The new handle is stored as an integer.
  Rec("CreateSession", nullptr).i(reinterpret_cast<std::intptr_t>(s));
  return s;
}

void DestroySession(NimbSession s) {
  // The temporary records before the live entry is erased, so a first destroy is not flagged. A
  // second destroy is flagged twice, once by the recorder and once below.
  Rec("DestroySession", s);
  std::lock_guard lock(state().mutex);
  if (state().live.erase(s) == 0) state().faults.push_back("DestroySession of a session that is not live");
  state().openNodes.erase(s);
  // Everything the session held goes with it: an export session's meshes are needed only until it
  // was saved, and a process that exports again and again must not keep them all.
  state().sessions.erase(s);
  state().closedNodes.erase(s);
  // The handle's memory is kept so that a stale handle is never reused by a new session.
}

void SetSyncMode(int* mode) {
  // A null pointer is recorded as -1 and changes nothing.
  Rec("SetSyncMode", nullptr).i(mode ? *mode : -1);
  if (mode == nullptr) return;
  std::lock_guard lock(state().mutex);
  state().syncMode = *mode;
}
void NimbSetMaterialVersion(NimbSession s, int version) {
  Rec("NimbSetMaterialVersion", s).i(version);
  if (counting()) return;
  queue(s, json{{"op", "setting"}, {"name", "materialVersion"}, {"value", version}});
}

// The three connection calls answer a scripted code when a test scripted one; otherwise the
// renderer decides in live mode, and 0 stands for success in the offline recorder.
int StartLinkNimbRender(const wchar_t* documentPath) {
  // A scripted throw fires before anything is recorded, so a failed call leaves no record.
  nimbstate::throwIfScripted("StartLinkNimbRender");
  auto scripted = nimbstate::scriptedCode("StartLinkNimbRender");
  // A scripted code takes precedence, then the renderer in live mode, and 0 otherwise. A null path
  // is passed on as an empty text.
  int code = scripted ? *scripted : nimblink::liveMode() ? nimblink::startLink(documentPath ? documentPath : L"") : 0;
  Rec("StartLinkNimbRender", nullptr).t(documentPath).i(code);
  return code;
}

int NimbInitMeshSyncClient(const char* host, int port, int timeoutMs, const char* tag) {
  auto scripted = nimbstate::scriptedCode("NimbInitMeshSyncClient");
  int code = scripted               ? *scripted
             : nimblink::liveMode() ? nimblink::initMeshSyncClient(host ? host : "", port, timeoutMs, tag ? tag : "")
                                    : 0;
  // The record holds texts host then tag, and ints port, timeout and code.
  Rec("NimbInitMeshSyncClient", nullptr).n(host).n(tag).i(port).i(timeoutMs).i(code);
  return code;
}

int NimbProcessedSyncConnect(NimbSession s) {
  auto scripted = nimbstate::scriptedCode("NimbProcessedSyncConnect");
  int code = scripted ? *scripted : nimblink::liveMode() ? nimblink::processedSyncConnect() : 0;
  Rec("NimbProcessedSyncConnect", s).i(code);
  return code;
}

// renderPathAccepted holds a fixed answer until useRenderer clears it. After that,
// nimblink::setRenderPath decides. The answer is recorded as 0 or 1.
bool SetNimbRenderPath(const wchar_t* folder) {
  std::optional<bool> fixed;
  {
    std::lock_guard lock(state().mutex);
    fixed = state().renderPathAccepted;
  }
  bool accepted = fixed ? *fixed : nimblink::setRenderPath(folder ? folder : L"");
  Rec("SetNimbRenderPath", nullptr).t(folder).i(accepted);
  return accepted;
}

void SetGenMatInstances(NimbSession s, bool generate) {
  Rec("SetGenMatInstances", s).i(generate);
  if (counting()) return;
  queue(s, json{{"op", "setting"}, {"name", "genMatInstances"}, {"value", generate}});
}
void SetModelFilePath(NimbSession s, const wchar_t* path) {
  Rec("SetModelFilePath", s).t(path);
  if (counting()) return;
  queue(s, json{{"op", "setting"}, {"name", "modelFilePath"}, {"value", utf8(path)}});
}
// This call has no counting check, so the info reaches nimblink in every mode.
void NimbSetDccPluginInfo(const wchar_t* info) {
  Rec("NimbSetDccPluginInfo", nullptr).t(info);
  nimblink::setDccPluginInfo(utf8(info));
}
void NimbSetSceneSettings(NimbSession s, float unitScale, int upAxis, int handedness) {
  Rec("NimbSetSceneSettings", s).f(unitScale).i(upAxis).i(handedness);
  if (counting()) return;
  // The value is the array [unitScale, upAxis, handedness].
  queue(s, json{{"op", "setting"}, {"name", "sceneSettings"}, {"value", json::array({unitScale, upAxis, handedness})}});
}

void NimbGetRenderVersion(wchar_t* buffer, int capacity) {
  nimbstate::throwIfScripted("NimbGetRenderVersion");
  std::wstring v;
  {
    std::lock_guard lock(state().mutex);
    v = state().renderVersion;
  }
  // The renderer's answer replaces the configured version only in live mode and only when it gives
  // one.
  if (nimblink::liveMode()) {
    if (auto fromRenderer = nimblink::rendererVersion()) v = nimbstate::wide(*fromRenderer);
  }
  copyText(v, buffer, capacity);
  // Only the capacity is recorded, not the text that was written.
  Rec("NimbGetRenderVersion", nullptr).i(capacity);
}

void NimbGetCid(char* buffer, int capacity) {
  std::string cid;
  {
    std::lock_guard lock(state().mutex);
    cid = state().cid;
  }
  copyText(cid, buffer, capacity);
  Rec("NimbGetCid", nullptr).i(capacity);
}

void NimbGetLogDir(wchar_t* buffer, int capacity) {
  std::wstring dir;
  {
    std::lock_guard lock(state().mutex);
    dir = state().logDir;
  }
  copyText(dir, buffer, capacity);
  Rec("NimbGetLogDir", nullptr).i(capacity);
}

int NimbGetMetaData(NimbSession s, wchar_t* buffer, int capacity) {
  std::wstring text;
  {
    std::lock_guard lock(state().mutex);
    text = state().metaData;
  }
  if (nimblink::liveMode()) {
    if (auto fromRenderer = nimblink::rendererMetaData()) text = nimbstate::wide(*fromRenderer);
  }
  // The length is in wide characters and is returned whether or not anything was written. A caller
  // can pass a null buffer to learn the size it needs.
  int length = static_cast<int>(text.size());
  // Writing needs room for the terminator. For example, with text "{}" a capacity of 2 writes
  // nothing and returns 2, while a capacity of 3 writes "{}" and its terminator. Because of this
  // test, the unterminated-fill hook can never apply here.
  if (buffer != nullptr && length < capacity) copyText(text, buffer, capacity);
  Rec("NimbGetMetaData", s).i(capacity).i(length);
  return length;
}

// Counts come from nodes closed by MaxEndNode. An unknown or destroyed session reports zeros, and
// a null output pointer is skipped.
void GetNodeStatics(NimbSession s, unsigned* instances, unsigned* meshes) {
  unsigned nodeCount = 0, meshCount = 0;
  {
    std::lock_guard lock(state().mutex);
    auto it = state().sessions.find(s);
    if (it != state().sessions.end()) {
      nodeCount = it->second.closedNodeCount;
      meshCount = it->second.closedMeshCount;
    }
  }
  if (instances) *instances = nodeCount;
  if (meshes) *meshes = meshCount;
  Rec("GetNodeStatics", s);
}

void NimbResetEntityProperty(NimbSession s, int kind, const wchar_t* id) {
  Rec("NimbResetEntityProperty", s).i(kind).t(id);
  if (counting()) return;
  // Only that entity's unsent properties are dropped. Anything already sent is not affected.
  withLiveSession(s, [&](nimbstate::SessionData& d) { d.entities.erase({kind, utf8(id)}); });
}
void NimbSetEntityStringProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name,
                                 const wchar_t* value) {
  Rec("NimbSetEntityStringProperty", s).i(kind).t(id).t(name).t(value);
  if (counting()) return;
  setEntity(s, kind, id, name, "string", utf8(value));
}
void NimbSetEntityIntProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name, int value) {
  Rec("NimbSetEntityIntProperty", s).i(kind).t(id).t(name).i(value);
  if (counting()) return;
  setEntity(s, kind, id, name, "int", value);
}
void NimbSetEntityFloatProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name, float value) {
  Rec("NimbSetEntityFloatProperty", s).i(kind).t(id).t(name).f(value);
  if (counting()) return;
  setEntity(s, kind, id, name, "float", value);
}
void NimbSetEntityFloatArrayProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name,
                                     const float* values, std::int64_t count) {
  // A negative count is recorded as given but treated as zero for the values.
  Rec("NimbSetEntityFloatArrayProperty", s).i(kind).t(id).t(name).i(count).fs(values, count > 0 ? count : 0);
  if (counting()) return;
  setEntity(s, kind, id, name, "floats", floats(values, count > 0 ? static_cast<std::size_t>(count) : 0));
}

// Entity kinds: 0 camera, 3 connection metadata; lights use the others.
void NimbSendMetaData(NimbSession s) {
  Rec("NimbSendMetaData", s);
  if (counting()) return;
  send(s, "metadata", {3});
}

void NimbSendCamera(NimbSession s) {
  Rec("NimbSendCamera", s);
  if (counting()) return;
  send(s, "camera", {0});
}
void SendCameraTransformFov(NimbSession s, const float* camera9, float fov) {
  Rec("SendCameraTransformFov", s).fs(camera9, 9).f(fov);
  if (counting()) return;
  // Pending camera entity properties go out first, then the camera operation.
  send(s, "camera", {0}, json{{"op", "camera"}, {"camera", floats(camera9, 9)}, {"fov", fov}});
}
void NimbClearLights(NimbSession s) {
  Rec("NimbClearLights", s);
  if (counting()) return;
  queue(s, json{{"op", "clearLights"}});
}
void NimbClearPathElementNames(NimbSession s) {
  Rec("NimbClearPathElementNames", s);
  if (counting()) return;
  queue(s, json{{"op", "clearPathElementNames"}});
}
void NimbSetPathElementName(NimbSession s, const wchar_t* key, const wchar_t* name) {
  Rec("NimbSetPathElementName", s).t(key).t(name);
  if (counting()) return;
  queue(s, json{{"op", "pathElementName"}, {"key", utf8(key)}, {"name", utf8(name)}});
}
void NimbAddLight(NimbSession s, const wchar_t* id) {
  Rec("NimbAddLight", s).t(id);
  if (counting()) return;
  queue(s, json{{"op", "addLight"}, {"id", utf8(id)}});
}
void NimbSendLights(NimbSession s) {
  Rec("NimbSendLights", s);
  if (counting()) return;
  // The empty kinds set flushes pending properties of every kind, camera and metadata entities
  // included.
  send(s, "lights", {});
}
void SendLightsDataXml(NimbSession s, const wchar_t* documentPath, const wchar_t* xml) {
  Rec("SendLightsDataXml", s).t(documentPath).t(xml);
  if (counting()) return;
  send(s, "lights", {}, json{{"op", "lightsXml"}, {"documentPath", utf8(documentPath)}, {"xml", utf8(xml)}});
}
void AddScene(NimbSession s, const wchar_t* viewId, const wchar_t* name, const float* camera9, float fov) {
  Rec("AddScene", s).t(viewId).t(name).fs(camera9, 9).f(fov);
  if (counting()) return;
  // Scenes are buffered apart from pendingOps and leave only with SendScenes. Sessions that are
  // not live-sync drop them.
  withLiveSession(s, [&](nimbstate::SessionData& d) {
    d.pendingScenes.push_back(
        json{{"viewId", utf8(viewId)}, {"name", utf8(name)}, {"camera", floats(camera9, 9)}, {"fov", fov}});
  });
}
void SendScenes(NimbSession s, const wchar_t* documentPath) {
  Rec("SendScenes", s).t(documentPath);
  if (counting()) return;
  json scenes = json::array();
  // The buffer is taken and cleared in one step, so each scene is sent once. For a session that is
  // not live, scenes stays empty and send delivers nothing anyway.
  withLiveSession(s, [&](nimbstate::SessionData& d) { scenes = std::exchange(d.pendingScenes, json::array()); });
  send(s, "scenes", {}, json{{"op", "scenes"}, {"documentPath", utf8(documentPath)}, {"scenes", std::move(scenes)}});
}

void NimbResetMaterial(NimbSession s, const wchar_t* id) {
  Rec("NimbResetMaterial", s).t(id);
  if (counting()) return;
  std::string mid = utf8(id);
  {
    std::lock_guard lock(state().mutex);
    if (state().live.count(s) != 0) {
      auto& d = state().sessions[s];
      if (d.materials.count(mid) == 0) d.materialOrder.push_back(mid);
      // The reset replaces the material's type and properties with defaults but keeps its place in
      // materialOrder.
      d.materials[mid] = nimbstate::MaterialData{};
    }
  }
  queue(s, json{{"op", "resetMaterial"}, {"id", mid}});
}
void NimbAddMaterial(NimbSession s, const wchar_t* id) {
  Rec("NimbAddMaterial", s).t(id);
  if (counting()) return;
  std::string mid = utf8(id);
  {
    std::lock_guard lock(state().mutex);
    if (state().live.count(s) != 0) {
      auto& d = state().sessions[s];
      // Adding an id that is already known neither resets nor reorders it. operator[] creates the
      // default entry.
      if (d.materials.count(mid) == 0) {
        d.materialOrder.push_back(mid);
        d.materials[mid];
      }
    }
  }
  queue(s, json{{"op", "addMaterial"}, {"id", mid}});
}
void NimbSetMaterialType(NimbSession s, const wchar_t* id, int type) {
  Rec("NimbSetMaterialType", s).t(id).i(type);
  if (counting()) return;
  std::string mid = utf8(id);
  {
    std::lock_guard lock(state().mutex);
    if (state().live.count(s) != 0) {
      auto& d = state().sessions[s];
      if (d.materials.count(mid) == 0) d.materialOrder.push_back(mid);
      d.materials[mid].type = type;
    }
  }
  queue(s, json{{"op", "materialType"}, {"id", mid}, {"type", type}});
}
void NimbSetMaterialStringProperty(NimbSession s, const wchar_t* id, const wchar_t* name, const wchar_t* value) {
  Rec("NimbSetMaterialStringProperty", s).t(id).t(name).t(value);
  if (counting()) return;
  setMaterialProperty(s, id, name, "string", utf8(value));
}
void NimbSetMaterialFloatProperty(NimbSession s, const wchar_t* id, const wchar_t* name, float value) {
  Rec("NimbSetMaterialFloatProperty", s).t(id).t(name).f(value);
  if (counting()) return;
  setMaterialProperty(s, id, name, "float", value);
}
void NimbSetMaterialIntProperty(NimbSession s, const wchar_t* id, const wchar_t* name, int value) {
  Rec("NimbSetMaterialIntProperty", s).t(id).t(name).i(value);
  if (counting()) return;
  setMaterialProperty(s, id, name, "int", value);
}

void MaxBeginNode(NimbSession s, const wchar_t* name, const float* matrix16, bool flag) {
  Rec("MaxBeginNode", s).t(name).fs(matrix16, 16).i(flag);
  if (counting()) return;
  nimbrecorder::NodeRecord node;
  node.name = utf8(name);
  if (matrix16 != nullptr) node.matrix.assign(matrix16, matrix16 + 16);
  node.flag = flag;
  node.thread = std::this_thread::get_id();
  std::lock_guard lock(state().mutex);
  auto& open = state().openNodes[s];
  // Only one node can be open per thread per session. A second begin is flagged and overwrites the
  // open node, together with any meshes it had.
  if (open.count(node.thread) != 0) state().faults.push_back("MaxBeginNode while a node is open on this thread");
  open[node.thread] = std::move(node);
}

void MaxEndNode(NimbSession s) {
  Rec("MaxEndNode", s);
  if (counting()) return;
  // The delay runs before any lock is taken, so other threads keep building while this one sleeps.
  if (const std::chrono::milliseconds delay = endNodeDelay(); delay.count() > 0) std::this_thread::sleep_for(delay);
  nimbrecorder::NodeRecord node;
  bool liveSession = false;
  std::shared_ptr<nimbstate::ExportContent> content;
  {
    std::lock_guard lock(state().mutex);
    auto& open = state().openNodes[s];
    auto it = open.find(std::this_thread::get_id());
    // Without an open node nothing is counted or queued. The call only adds a fault.
    if (it == open.end()) {
      state().faults.push_back("MaxEndNode without an open node on this thread");
      return;
    }
    node = std::move(it->second);
    open.erase(it);
    auto sit = state().sessions.find(s);
    if (sit != state().sessions.end()) {
      liveSession = sit->second.live;
      content = sit->second.content;
      // These totals are what GetNodeStatics reports.
      ++sit->second.closedNodeCount;
      sit->second.closedMeshCount += static_cast<unsigned>(node.meshes.size());
    }
  }
  // The node's wire form is written here, on the closing thread and outside the lock, so that
  // neither the other building threads nor the send wait for it.
  std::string op;
  if (liveSession) {
    json meshes = json::array();
    for (const auto& m : node.meshes) meshes.push_back(meshJson(m));
    op = json{{"op", "node"}, {"name", node.name}, {"matrix", node.matrix}, {"flag", node.flag}, {"meshes", std::move(meshes)}}
             .dump();
  }
  const bool recording = nimbstate::recording();
  // Export sessions keep their nodes for SaveToFile, with the session's own lock.
  if (content) content->addNode(recording ? node : std::move(node));
  std::lock_guard lock(state().mutex);
  // The session is looked up again because it may have been destroyed while the lock was released.
  // Node operations enter pendingOps in the order threads close their nodes.
  auto sit = state().sessions.find(s);
  if (liveSession && sit != state().sessions.end()) sit->second.pendingOps.push_back(std::move(op));
  if (recording) state().closedNodes[s].push_back(std::move(node));
}

namespace {

// The mesh goes into the calling thread's open node and travels inside that node's operation,
// never as an operation of its own.
void addMesh(NimbSession s, const char* call, nimbrecorder::MeshRecord mesh) {
  std::lock_guard lock(state().mutex);
  auto& open = state().openNodes[s];
  auto it = open.find(std::this_thread::get_id());
  if (it == open.end()) {
    state().faults.push_back(std::string(call) + " without an open node on this thread");
    return;
  }
  it->second.meshes.push_back(std::move(mesh));
}

}  // namespace

void MaxAddIndexTriangles(NimbSession s, const wchar_t* materialId, int vertexCount, const float* positions,
                          const float* normals, const float* uvs, int indexCount, const int* indices, int flags) {
  Rec("MaxAddIndexTriangles", s).t(materialId).i(vertexCount).i(indexCount).i(flags);
  if (counting()) {
    const std::uint64_t v = vertexCount > 0 ? static_cast<std::uint64_t>(vertexCount) : 0;
    // For example, with 4-byte floats and ints, 100 vertices with positions and normals but no
    // uvs, plus 300 indices, count (3+3)×100×4 + 300×4 = 3600 bytes.
    nimbstate::countBytes(((positions ? 3 : 0) + (normals ? 3 : 0) + (uvs ? 2 : 0)) * v * sizeof(float) +
                          (indices && indexCount > 0 ? static_cast<std::uint64_t>(indexCount) * sizeof(int) : 0));
    return;
  }
  nimbrecorder::MeshRecord mesh;
  mesh.materialId = utf8(materialId);
  mesh.vertexCount = vertexCount;
  mesh.indexCount = indexCount;
  if (vertexCount > 0) {
    // Positions and normals are read as 3 floats per vertex and uvs as 2, so each non-null array
    // must hold that many.
    if (positions) mesh.positions.assign(positions, positions + 3 * vertexCount);
    if (normals) mesh.normals.assign(normals, normals + 3 * vertexCount);
    if (uvs) mesh.uvs.assign(uvs, uvs + 2 * vertexCount);
  }
  if (indexCount > 0 && indices) mesh.indices.assign(indices, indices + indexCount);
  addMesh(s, "MaxAddIndexTriangles", std::move(mesh));
}

void MaxAddTriangles(NimbSession s, const wchar_t* materialId, int triangleCount, const float* positions,
                     const float* normals, const float* uvs, int flags) {
  Rec("MaxAddTriangles", s).t(materialId).i(triangleCount).i(flags);
  if (counting()) {
    const std::uint64_t t = triangleCount > 0 ? static_cast<std::uint64_t>(triangleCount) : 0;
    nimbstate::countBytes(((positions ? 9 : 0) + (normals ? 9 : 0) + (uvs ? 6 : 0)) * t * sizeof(float));
    return;
  }
  nimbrecorder::MeshRecord mesh;
  mesh.materialId = utf8(materialId);
  // Triangles are unindexed, with 3 vertices each. For example, triangleCount 2 gives vertexCount
  // 6, 18 position floats and 12 uv floats. indices stays empty even though indexCount is 6.
  mesh.vertexCount = 3 * triangleCount;
  mesh.indexCount = 3 * triangleCount;
  if (triangleCount > 0) {
    if (positions) mesh.positions.assign(positions, positions + 9 * triangleCount);
    if (normals) mesh.normals.assign(normals, normals + 9 * triangleCount);
    if (uvs) mesh.uvs.assign(uvs, uvs + 6 * triangleCount);
  }
  addMesh(s, "MaxAddTriangles", std::move(mesh));
}

void MaxDuplicateNode(NimbSession s, const wchar_t* source, const wchar_t* newName, const float* matrix16, bool flag) {
  Rec("MaxDuplicateNode", s).t(source).t(newName).fs(matrix16, 16).i(flag);
  if (counting()) return;
  if (auto content = exportContent(s)) {
    std::vector<float> matrix =
        matrix16 != nullptr ? std::vector<float>(matrix16, matrix16 + 16) : std::vector<float>(16);
    // The file must not name a source it does not hold: one closed in another session, one still
    // open, or none at all is a caller's mistake, flagged and left out.
    if (!content->addDuplicate(utf8(newName), utf8(source), std::move(matrix), flag)) {
      std::lock_guard lock(state().mutex);
      state().faults.push_back("MaxDuplicateNode of a node the session does not hold");
    }
    return;
  }
  queue(s, json{{"op", "duplicate"},
                {"source", utf8(source)},
                {"name", utf8(newName)},
                {"matrix", floats(matrix16, 16)},
                {"flag", flag}});
}
void MaxDeleteNode(NimbSession s, const wchar_t* name) {
  Rec("MaxDeleteNode", s).t(name);
  if (counting()) return;
  // Export sessions change their held content directly. Live-sync sessions queue a delete
  // operation for the renderer.
  if (auto content = exportContent(s)) {
    content->remove(utf8(name));
    return;
  }
  queue(s, json{{"op", "delete"}, {"name", utf8(name)}});
}

void NimbSendRaw(NimbSession s) {
  nimbstate::throwIfScripted("NimbSendRaw");
  Rec("NimbSendRaw", s);
  if (counting()) return;
  // The empty kinds set sends every pending entity and operation of the session.
  send(s, "raw", {});
}
// Both calls only record themselves and change no state.
void ExportStart(NimbSession s) { Rec("ExportStart", s); }
void ExportEnd(NimbSession s) { Rec("ExportEnd", s); }

// The saves report nothing to the caller but the file: written whole, or not there at all. The
// record keeps whether it was written (1) or not (0).
void SaveToFile(NimbSession s, const wchar_t* path) {
  Rec call("SaveToFile", s);
  call.t(path);
  std::shared_ptr<nimbstate::ExportContent> content;
  {
    std::lock_guard lock(state().mutex);
    // A session that is not live returns early, so its record holds the path but no result.
    if (state().live.count(s) == 0) return;
    content = state().sessions[s].content;
  }
  // A live-sync session's nodes went to the renderer: its file holds nothing.
  static const nimbstate::ExportContent nothing;
  call.i(nimbfiles::writeMeshFile(utf8(path), content ? *content : nothing));
}

void NimbSaveMaterialToFile(NimbSession s, const wchar_t* path) {
  Rec call("NimbSaveMaterialToFile", s);
  call.t(path);
  std::vector<std::pair<std::string, nimbstate::MaterialData>> materials;
  {
    std::lock_guard lock(state().mutex);
    if (state().live.count(s) == 0) return;
    auto& d = state().sessions[s];
    // Materials are copied under the lock in materialOrder, and the file is written after the lock
    // is released.
    for (const auto& id : d.materialOrder) materials.emplace_back(id, d.materials[id]);
  }
  call.i(nimbfiles::writeMaterialFile(utf8(path), materials));
}
