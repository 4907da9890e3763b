// Stand-in for the renderer vendor's sync library (NimbPlugin). The C interface the plug-in
// imports; texts are NUL-terminated wide strings unless said narrow.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
// extern "C" keeps the names unmangled so the plug-in can bind them by their plain names, and
// default visibility exports them even from a library built with hidden visibility.
#define NIMB_API extern "C" __attribute__((visibility("default")))
#else
#define NIMB_API extern "C"
#endif

using NimbSession = void*;

// Sessions and modes.
NIMB_API NimbSession CreateSession();
// Any call on the session after this is recorded as a fault by the recorder; this is the call that
// must free the nodes and duplicates the session holds, open ones included.
NIMB_API void DestroySession(NimbSession s);
// Takes no session, and reads the mode through a pointer.
NIMB_API void SetSyncMode(int* mode);  // 1 live sync, 0 export
NIMB_API void NimbSetMaterialVersion(NimbSession s, int version);

// Connection. Integer codes, 0 success.
NIMB_API int StartLinkNimbRender(const wchar_t* documentPath);
// In the recorder's live mode, the port given here is replaced by the one set with useRenderer.
NIMB_API int NimbInitMeshSyncClient(const char* host, int port, int timeoutMs, const char* tag);
NIMB_API int NimbProcessedSyncConnect(NimbSession s);
// In live mode it accepts a folder holding nimb-render; offline it answers true by default.
NIMB_API bool SetNimbRenderPath(const wchar_t* folder);
NIMB_API void SetGenMatInstances(NimbSession s, bool generate);
NIMB_API void SetModelFilePath(NimbSession s, const wchar_t* path);
NIMB_API void NimbSetDccPluginInfo(const wchar_t* info);
NIMB_API void NimbSetSceneSettings(NimbSession s, float unitScale, int upAxis, int handedness);

// Buffers: the text is written with at most capacity characters including its terminator.
NIMB_API void NimbGetRenderVersion(wchar_t* buffer, int capacity);
// A narrow text. The recorder's default CID is 32 hexadecimal digits, so any capacity below 33
// truncates it: capacity 20 keeps 19 digits and the terminator.
NIMB_API void NimbGetCid(char* buffer, int capacity);
NIMB_API void NimbGetLogDir(wchar_t* buffer, int capacity);
// Returns the metadata's length; the text is copied only when the length is below capacity,
// otherwise the caller asks again with length + 1.
NIMB_API int NimbGetMetaData(NimbSession s, wchar_t* buffer, int capacity);
NIMB_API void GetNodeStatics(NimbSession s, unsigned* instances, unsigned* meshes);

// Entities.
NIMB_API void NimbResetEntityProperty(NimbSession s, int kind, const wchar_t* id);
NIMB_API void NimbSetEntityStringProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name,
                                          const wchar_t* value);
NIMB_API void NimbSetEntityIntProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name, int value);
NIMB_API void NimbSetEntityFloatProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name,
                                         float value);
NIMB_API void NimbSetEntityFloatArrayProperty(NimbSession s, int kind, const wchar_t* id, const wchar_t* name,
                                              const float* values, std::int64_t count);
NIMB_API void NimbSendMetaData(NimbSession s);

// Camera, lights, scenes.
NIMB_API void NimbSendCamera(NimbSession s);
// The picture uses this older camera call only when the entity camera has no usable transform, and
// it takes 45 degrees for any fov outside 0.1 to 179.
NIMB_API void SendCameraTransformFov(NimbSession s, const float* camera9, float fovDegrees);
NIMB_API void NimbClearLights(NimbSession s);
NIMB_API void NimbClearPathElementNames(NimbSession s);
NIMB_API void NimbSetPathElementName(NimbSession s, const wchar_t* key, const wchar_t* name);
NIMB_API void NimbAddLight(NimbSession s, const wchar_t* id);
NIMB_API void NimbSendLights(NimbSession s);
NIMB_API void SendLightsDataXml(NimbSession s, const wchar_t* documentPath, const wchar_t* xml);
NIMB_API void AddScene(NimbSession s, const wchar_t* viewId, const wchar_t* name, const float* camera9, float fov);
NIMB_API void SendScenes(NimbSession s, const wchar_t* documentPath);

// Materials.
NIMB_API void NimbResetMaterial(NimbSession s, const wchar_t* id);
NIMB_API void NimbAddMaterial(NimbSession s, const wchar_t* id);
NIMB_API void NimbSetMaterialType(NimbSession s, const wchar_t* id, int type);
NIMB_API void NimbSetMaterialStringProperty(NimbSession s, const wchar_t* id, const wchar_t* name,
                                            const wchar_t* value);
NIMB_API void NimbSetMaterialFloatProperty(NimbSession s, const wchar_t* id, const wchar_t* name, float value);
NIMB_API void NimbSetMaterialIntProperty(NimbSession s, const wchar_t* id, const wchar_t* name, int value);

// Nodes. A node is open per calling thread between MaxBeginNode and MaxEndNode.
NIMB_API void MaxBeginNode(NimbSession s, const wchar_t* name, const float* matrix16, bool flag);
// Ending a node when none is open on the calling thread is a fault; a node enters the record only
// when it ends.
NIMB_API void MaxEndNode(NimbSession s);
// positions hold x, y, z per vertex, so 3 × vertexCount floats, and indices run three per
// triangle. The picture drops a trailing one or two indices and any triangle with an index outside
// 0 to vertexCount − 1.
NIMB_API void MaxAddIndexTriangles(NimbSession s, const wchar_t* materialId, int vertexCount, const float* positions,
                                   const float* normals, const float* uvs, int indexCount, const int* indices,
                                   int flags);
// Unindexed: triangleCount triangles of three vertices each, recorded as three indices per
// triangle.
NIMB_API void MaxAddTriangles(NimbSession s, const wchar_t* materialId, int triangleCount, const float* positions,
                              const float* normals, const float* uvs, int flags);
// A duplicate shows its source's meshes under its own matrix and is drawn whatever its flag. In
// the export content, a duplicate of a duplicate names that duplicate's source, and a source the
// session does not hold keeps nothing.
NIMB_API void MaxDuplicateNode(NimbSession s, const wchar_t* source, const wchar_t* newName, const float* matrix16,
                               bool flag);
NIMB_API void MaxDeleteNode(NimbSession s, const wchar_t* name);

// Sending and files.
NIMB_API void NimbSendRaw(NimbSession s);
NIMB_API void ExportStart(NimbSession s);
NIMB_API void ExportEnd(NimbSession s);
// Writes the mesh file that readMeshFile reads back; a file saved while counting mode is on holds
// nothing.
NIMB_API void SaveToFile(NimbSession s, const wchar_t* path);
NIMB_API void NimbSaveMaterialToFile(NimbSession s, const wchar_t* path);
