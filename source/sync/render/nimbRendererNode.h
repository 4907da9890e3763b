// Sending meshes as one renderer node: the node a thread has open, and the meshes a visitor
// collected for it.
//
// The renderer library keeps one open node per calling thread; a node left open would swallow
// the meshes of the next task the worker runs. NimbRendererNode therefore closes its node on
// every way out of the scope that opened it.
//
// Thread contract: a NimbRendererNode and a MeshRecordCollector are made, used and destroyed on
// one thread (a task-graph worker or the user-interface thread); several may exist at once on
// different threads over one session and one document.
#pragma once

#include <string>
#include <vector>

#include "NimbPlugin.h"
#include "nimbRhVisitor.h"
#include "rhinoSdk.h"

class RhinoRenderBuilder;

// The node matrix of nodes whose meshes already carry their placement.
inline constexpr float kIdentityNodeMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// One renderer node, open for the calling thread from construction to destruction. `complete`
// is the library's begin-node flag: true for a node sent whole, false for a prototype that is
// later duplicated.
class NimbRendererNode {
 public:
  // A node whose meshes already carry their placement (kIdentityNodeMatrix).
  NimbRendererNode(NimbSession session, const std::wstring& name, bool complete);
  // A node placed by `matrix`, the renderer's 16 floats.
  NimbRendererNode(NimbSession session, const std::wstring& name, const float* matrix, bool complete);
  ~NimbRendererNode();
  NimbRendererNode(const NimbRendererNode&) = delete;
  NimbRendererNode& operator=(const NimbRendererNode&) = delete;

 private:
  NimbSession session;
};

// One render mesh collected for a node.
struct MeshRecord {
  const CRhinoObject* object = nullptr;
  ON_MeshWrapper mesh;
  MaterialIdentifier material;
  // The visitor's world transform. Identity for the meshes of a plain object; a custom render
  // mesh carries its instance transform here, and the meshes of a block definition their place
  // inside it.
  ON_Xform transform = ON_Xform::IdentityTransformation;
};

// The visitor callback of a collector: files one find of the visitor as a record.
using MeshRecordSink = void (*)(std::vector<MeshRecord>& records, const CRhinoObject& object, ON_MeshWrapper mesh,
                                MaterialIdentifier material, const ON_Xform& transform);

// A live-sync visitor over render meshes whose every find is handed to `collect`, which files it
// in `records` (collectMeshRecord for a bucket, collectBlockMeshRecord for a block definition).
class MeshRecordCollector {
 public:
  MeshRecordCollector(CRhinoDoc* document, MeshRecordSink collect);
  MeshRecordCollector(const MeshRecordCollector&) = delete;
  MeshRecordCollector& operator=(const MeshRecordCollector&) = delete;

  NimbRhVisitorV2 visitor;
  std::vector<MeshRecord> records;
};

// Adds the record's mesh to the calling thread's open node with the material, moved by `xform`
// unless that is the identity. The builder may give the record's wrapper a private triangulated
// copy, which later sends of the same record reuse.
void sendMeshRecord(RhinoRenderBuilder& builder, MeshRecord& record, const CRhRdkMaterial* material,
                    const ON_Xform& xform);
