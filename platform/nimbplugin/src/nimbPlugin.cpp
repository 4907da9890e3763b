#include "NimbPlugin.h"

#include <algorithm>
#include <cstring>
#include <cwchar>

#include "nimbPluginState.h"

using nimbstate::make;
using nimbstate::record;
using nimbstate::state;
using nimbstate::utf8;

namespace {

// Builds and records one call; texts, integers and floats are appended in argument order.
class Rec {
 public:
  Rec(const char* name, void* s) : call_(make(name, s)) {}
  ~Rec() { record(std::move(call_)); }
  Rec& t(const wchar_t* w) {
    call_.texts.push_back(utf8(w));
    return *this;
  }
  Rec& n(const char* s) {
    call_.texts.push_back(s ? s : "");
    return *this;
  }
  Rec& i(std::int64_t v) {
    call_.ints.push_back(v);
    return *this;
  }
  Rec& f(float v) {
    call_.floats.push_back(v);
    return *this;
  }
  Rec& fs(const float* v, std::size_t count) {
    if (v != nullptr) call_.floats.insert(call_.floats.end(), v, v + count);
    return *this;
  }

 private:
  nimbrecorder::Call call_;
};

// Copies a text into a caller's buffer of capacity characters. The library terminates what it
// writes, truncating a longer text; with the unterminated-fill hook a text that fills the
// buffer is written without its terminator, as a careless library build would.
template <class Ch>
void copyText(const std::basic_string<Ch>& text, Ch* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return;
  bool fillWhole;
  {
    std::lock_guard lock(state().mutex);
    fillWhole = state().fillWholeBuffers;
  }
  auto cap = static_cast<std::size_t>(capacity);
  if (fillWhole && text.size() >= cap) {
    std::copy_n(text.data(), cap, buffer);
    return;
  }
  std::size_t n = std::min(text.size(), cap - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = Ch(0);
}

}  // namespace

NimbSession CreateSession() {
  void* s = new char(0);
  {
    std::lock_guard lock(state().mutex);
    state().known.insert(s);
    state().live.insert(s);
  }
  Rec("CreateSession", nullptr).i(reinterpret_cast<std::intptr_t>(s));
  return s;
}

void DestroySession(NimbSession s) {
  Rec("DestroySession", s);
  std::lock_guard lock(state().mutex);
  if (state().live.erase(s) == 0) state().faults.push_back("DestroySession of a session that is not live");
  state().openNodes.erase(s);
  // The handle's memory is kept so that a stale handle is never reused by a new session.
}

void SetSyncMode(int* mode) { Rec("SetSyncMode", nullptr).i(mode ? *mode : -1); }
void NimbSetMaterialVersion(NimbSession s, int version) { Rec("NimbSetMaterialVersion", s).i(version); }

int StartLinkNimbRender(const wchar_t* documentPath) {
  int code = nimbstate::nextCode("StartLinkNimbRender");
  Rec("StartLinkNimbRender", nullptr).t(documentPath).i(code);
  return code;
}

int NimbInitMeshSyncClient(const char* host, int port, int timeoutMs, const char* tag) {
  int code = nimbstate::nextCode("NimbInitMeshSyncClient");
  Rec("NimbInitMeshSyncClient", nullptr).n(host).n(tag).i(port).i(timeoutMs).i(code);
  return code;
}

int NimbProcessedSyncConnect(NimbSession s) {
  int code = nimbstate::nextCode("NimbProcessedSyncConnect");
  Rec("NimbProcessedSyncConnect", s).i(code);
  return code;
}

bool SetNimbRenderPath(const wchar_t* folder) {
  bool accepted;
  {
    std::lock_guard lock(state().mutex);
    accepted = state().renderPathAccepted;
  }
  Rec("SetNimbRenderPath", nullptr).t(folder).i(accepted);
  return accepted;
}

void SetGenMatInstances(NimbSession s, bool generate) { Rec("SetGenMatInstances", s).i(generate); }
void SetModelFilePath(NimbSession s, const wchar_t* path) { Rec("SetModelFilePath", s).t(path); }
void NimbSetDccPluginInfo(const wchar_t* info) { Rec("NimbSetDccPluginInfo", nullptr).t(info); }
void NimbSetSceneSettings(NimbSession s, float unitScale, int upAxis, int handedness) {
  Rec("NimbSetSceneSettings", s).f(unitScale).i(upAxis).i(handedness);
}

void NimbGetRenderVersion(wchar_t* buffer, int capacity) {
  std::wstring v;
  {
    std::lock_guard lock(state().mutex);
    v = state().renderVersion;
  }
  copyText(v, buffer, capacity);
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
  std::wstring json;
  {
    std::lock_guard lock(state().mutex);
    json = state().metaData;
  }
  int length = static_cast<int>(json.size());
  if (buffer != nullptr && length < capacity) copyText(json, buffer, capacity);
  Rec("NimbGetMetaData", s).i(capacity).i(length);
  return length;
}

void GetNodeStatics(NimbSession s, unsigned* instances, unsigned* meshes) {
  unsigned nodeCount = 0, meshCount = 0;
  {
    std::lock_guard lock(state().mutex);
    auto it = state().closedNodes.find(s);
    if (it != state().closedNodes.end()) {
      nodeCount = static_cast<unsigned>(it->second.size());
      for (auto& n : it->second) meshCount += static_cast<unsigned>(n.meshes.size());
    }
  }
  if (instances) *instances = nodeCount;
  if (meshes) *meshes = meshCount;
  Rec("GetNodeStatics", s);
}

void NimbResetEntityProperty(NimbSession s, int kind, const wchar_t* id) {
  Rec("NimbResetEntityProperty", s).i(kind).t(id);
}
void NimbSetEntityStringProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name,
                                 const wchar_t* value) {
  Rec("NimbSetEntityStringProperty", s).i(kind).t(id).t(name).t(value);
}
void NimbSetEntityIntProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name, int value) {
  Rec("NimbSetEntityIntProperty", s).i(kind).t(id).t(name).i(value);
}
void NimbSetEntityFloatProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name, float value) {
  Rec("NimbSetEntityFloatProperty", s).i(kind).t(id).t(name).f(value);
}
void NimbSetEntityFloatArrayProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name,
                                     const float* values, std::int64_t count) {
  Rec("NimbSetEntityFloatArrayProperty", s).i(kind).t(id).t(name).i(count).fs(values, count > 0 ? count : 0);
}
void NimbSendMetaData(NimbSession s) { Rec("NimbSendMetaData", s); }

void NimbSendCamera(NimbSession s) { Rec("NimbSendCamera", s); }
void SendCameraTransformFov(NimbSession s, const float* camera9, float fov) {
  Rec("SendCameraTransformFov", s).fs(camera9, 9).f(fov);
}
void NimbClearLights(NimbSession s) { Rec("NimbClearLights", s); }
void NimbClearPathElementNames(NimbSession s) { Rec("NimbClearPathElementNames", s); }
void NimbSetPathElementName(NimbSession s, const wchar_t* key, const wchar_t* name) {
  Rec("NimbSetPathElementName", s).t(key).t(name);
}
void NimbAddLight(NimbSession s, const wchar_t* id) { Rec("NimbAddLight", s).t(id); }
void NimbSendLights(NimbSession s) { Rec("NimbSendLights", s); }
void SendLightsDataXml(NimbSession s, const wchar_t* documentPath, const wchar_t* xml) {
  Rec("SendLightsDataXml", s).t(documentPath).t(xml);
}
void AddScene(NimbSession s, const wchar_t* viewId, const wchar_t* name, const float* camera9, float fov) {
  Rec("AddScene", s).t(viewId).t(name).fs(camera9, 9).f(fov);
}
void SendScenes(NimbSession s, const wchar_t* documentPath) { Rec("SendScenes", s).t(documentPath); }

void NimbResetMaterial(NimbSession s, const wchar_t* id) { Rec("NimbResetMaterial", s).t(id); }
void NimbAddMaterial(NimbSession s, const wchar_t* id) { Rec("NimbAddMaterial", s).t(id); }
void NimbSetMaterialType(NimbSession s, const wchar_t* id, int type) { Rec("NimbSetMaterialType", s).t(id).i(type); }
void NimbSetMaterialStringProperty(NimbSession s, const wchar_t* id, const wchar_t* name, const wchar_t* value) {
  Rec("NimbSetMaterialStringProperty", s).t(id).t(name).t(value);
}
void NimbSetMaterialFloatProperty(NimbSession s, const wchar_t* id, const wchar_t* name, float value) {
  Rec("NimbSetMaterialFloatProperty", s).t(id).t(name).f(value);
}
void NimbSetMaterialIntProperty(NimbSession s, const wchar_t* id, const wchar_t* name, int value) {
  Rec("NimbSetMaterialIntProperty", s).t(id).t(name).i(value);
}

void MaxBeginNode(NimbSession s, const wchar_t* name, const float* matrix16, bool flag) {
  Rec("MaxBeginNode", s).t(name).fs(matrix16, 16).i(flag);
  nimbrecorder::NodeRecord node;
  node.name = utf8(name);
  if (matrix16 != nullptr) node.matrix.assign(matrix16, matrix16 + 16);
  node.flag = flag;
  node.thread = std::this_thread::get_id();
  std::lock_guard lock(state().mutex);
  auto& open = state().openNodes[s];
  if (open.count(node.thread) != 0) state().faults.push_back("MaxBeginNode while a node is open on this thread");
  open[node.thread] = std::move(node);
}

void MaxEndNode(NimbSession s) {
  Rec("MaxEndNode", s);
  std::lock_guard lock(state().mutex);
  auto& open = state().openNodes[s];
  auto it = open.find(std::this_thread::get_id());
  if (it == open.end()) {
    state().faults.push_back("MaxEndNode without an open node on this thread");
    return;
  }
  state().closedNodes[s].push_back(std::move(it->second));
  open.erase(it);
}

namespace {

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
  nimbrecorder::MeshRecord mesh;
  mesh.materialId = utf8(materialId);
  mesh.vertexCount = vertexCount;
  mesh.indexCount = indexCount;
  if (vertexCount > 0) {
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
  nimbrecorder::MeshRecord mesh;
  mesh.materialId = utf8(materialId);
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
}
void MaxDeleteNode(NimbSession s, const wchar_t* name) { Rec("MaxDeleteNode", s).t(name); }

void NimbSendRaw(NimbSession s) { Rec("NimbSendRaw", s); }
void ExportStart(NimbSession s) { Rec("ExportStart", s); }
void ExportEnd(NimbSession s) { Rec("ExportEnd", s); }
void SaveToFile(NimbSession s, const wchar_t* path) { Rec("SaveToFile", s).t(path); }
void NimbSaveMaterialToFile(NimbSession s, const wchar_t* path) { Rec("NimbSaveMaterialToFile", s).t(path); }
