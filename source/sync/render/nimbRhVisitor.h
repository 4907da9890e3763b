// Scene visitors: walk one object, block reference or block definition (nested to any depth) and
// call a callback once for every render mesh found, with the object it belongs to, the mesh, the
// render material that applies and the mesh's world transform.
//
// Thread contract: a visitor is made, used and destroyed on one thread. Several visitors may run
// at once on different threads over one document, which they only read. ON_MeshWrapper values are
// owned by one thread at a time. NimbRhinoMtlHelperLiveSync keeps no state and is thread-safe.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <variant>
#include <vector>

#include "RhRdkHeaders.h"
#include "rhinoSdk.h"

// Finds the document's default render material.
class NimbRhinoMtlHelper {
 public:
  virtual ~NimbRhinoMtlHelper() = default;
  virtual const CRhRdkMaterial* defaultMaterial() const { return nullptr; }
};

// The default material of one document, looked up anew on every call; null when the document
// has none.
class NimbRhinoMtlHelperLiveSync : public NimbRhinoMtlHelper {
 public:
  explicit NimbRhinoMtlHelperLiveSync(CRhinoDoc* document) : document(document) {}
  const CRhRdkMaterial* defaultMaterial() const override;

 private:
  CRhinoDoc* document;
};

// The material of a found mesh: kind 0 with the material to use, or kind 3 (the value of
// "material from parent") when nothing was resolved and the receiver decides.
struct MaterialIdentifier {
  static constexpr int kMaterial = 0;
  static constexpr int kUnresolved = 3;
  int kind = kUnresolved;
  const CRhRdkMaterial* material = nullptr;
};

// One mesh as a visitor found it: borrowed from the object that caches it, or shared (custom
// render meshes). A borrowed mesh belongs to the document and is never changed: editableMesh
// makes a private copy, which then serves every later read.
class ON_MeshWrapper {
 public:
  std::variant<const ON_Mesh*, std::shared_ptr<const ON_Mesh>> source;
  std::shared_ptr<ON_Mesh> editable;

  ON_MeshWrapper() : source(static_cast<const ON_Mesh*>(nullptr)) {}
  explicit ON_MeshWrapper(const ON_Mesh* borrowed) : source(borrowed) {}
  explicit ON_MeshWrapper(std::shared_ptr<const ON_Mesh> shared) : source(std::move(shared)) {}

  // The editable copy when there is one, else the source mesh.
  const ON_Mesh* mesh() const { return editable ? editable.get() : sourceMesh(); }
  const ON_Mesh* sourceMesh() const;
  // The editable copy, made on first use from the source with its quads split into triangles.
  ON_Mesh* editableMesh();
};

// Callback types of the two visitors.
using NimbRhVisitorCallback = std::function<void(const CRhinoObject& object, const ON_Mesh& mesh,
                                                 const CRhRdkMaterial* material, const ON_Xform& world)>;
using NimbRhVisitorV2Callback = std::function<void(const CRhinoObject& object, ON_MeshWrapper mesh,
                                                   MaterialIdentifier material, const ON_Xform& world)>;

// An enclosing item of the live-sync visitor's walk: a block reference (kind 0) or a block
// definition (kind 1).
struct AncestorEntry {
  static constexpr int kReference = 0;
  static constexpr int kDefinition = 1;
  int kind = kReference;
  const CRhinoObject* reference = nullptr;
  const CRhinoInstanceDefinition* definition = nullptr;
};

// One member of a block definition that a walk goes through: an object walked as itself (`placed`
// null), or a reference entered into the definition it places.
struct BlockMember {
  const CRhinoObject* object = nullptr;
  const CRhinoInstanceDefinition* placed = nullptr;
};

// The members that walks go through, per definition, as the user-interface thread found them when
// it sized the walks: the shown ones, references with the definitions they place. Walks on workers
// go through these lists rather than the document's, so that they walk exactly what was sized and
// read no definition's member list while an edit Rhino dispatches in a push's message pump replaces
// it. The objects stay alive when an edit replaces or deletes them. Filled on the user-interface
// thread (BlockWalkSizer), then only read, on any thread, while the walks run.
class BlockMemberLists {
 public:
  // The definition's members; null when it was not sized (its walk goes nowhere).
  const std::vector<BlockMember>* find(const CRhinoInstanceDefinition& definition) const;
  // The list of a definition, empty when new.
  std::vector<BlockMember>& listOf(const CRhinoInstanceDefinition& definition) { return lists[&definition]; }

 private:
  std::unordered_map<const CRhinoInstanceDefinition*, std::vector<BlockMember>> lists;
};

// The test the push engine applies to every object it sends, at Start and after an edit alike:
// visible and in a space, on a layer shown in the model (Rhino 8 asks the layer; Rhino 7, which
// has no model visibility to ask, requires every layer above it to be on).
bool isVisibleForSync(const CRhinoObject& object);

// True when every layer above the layer (its parent, the parent's parent, ...) is on.
bool parentLayersOn(const CRhinoLayer& layer);
// The layer at `index` and every layer below it, by table index, the layer first.
std::vector<int> layerAndSublayers(const CRhinoLayerTable& table, int index);

// True when the object renders: it has custom render meshes (Rhino 8: asked of the object;
// Rhino 7: asked of the RDK's custom render mesh manager for the active view and the default
// renderer) or it can be meshed. User-interface thread.
bool hasRenderContent(const CRhinoObject& object, const CRhinoDoc& doc);

// Visitor of the exporter: plain meshes and material pointers (null when nothing resolved).
class NimbRhVisitor {
 public:
  NimbRhVisitor(ON::mesh_type meshType, CRhinoDoc* document);
  virtual ~NimbRhVisitor() = default;

  virtual void visitInstance(const CRhinoInstanceObject* reference);
  virtual void visitObject(const CRhinoObject* object);
  virtual void getMeshes(const CRhinoObject* object);
  virtual void visitPlainObject(const CRhinoObject* object);
  virtual void visitDefinition(const CRhinoInstanceDefinition* definition);

  NimbRhVisitorCallback callback;
  std::shared_ptr<NimbRhinoMtlHelper> materialHelper;
  std::deque<ON_Xform> transformStack;  // outermost first; a creator may push its own first
  std::deque<const CRhinoInstanceObject*> instanceStack;
  ON::mesh_type meshType;
  CRhinoDoc* document;
  bool outermostInstanceReached = false;

 protected:
  const CRhRdkMaterial* resolveMaterial(const CRhinoObject* object, const CRhRdkMaterial* material);
  ON_3dmObjectAttributes effectiveAttributes(const CRhinoObject* object) const;
  CRhRdkObjectAncestry makeAncestry() const;
  ON_SimpleArray<const ON_Mesh*> getOrCreateMeshes(const CRhinoObject* object) const;
};

// Visitor of live sync: mesh wrappers and material identifiers; its stack also holds the
// definitions it is inside.
class NimbRhVisitorV2 {
 public:
  NimbRhVisitorV2(ON::mesh_type meshType, CRhinoDoc* document);
  virtual ~NimbRhVisitorV2() = default;

  virtual void visitInstance(const CRhinoInstanceObject* reference);
  virtual void visitObject(const CRhinoObject* object);
  virtual void getMeshes(const CRhinoObject* object);
  virtual void visitPlainObject(const CRhinoObject* object);
  virtual void visitDefinition(const CRhinoInstanceDefinition* definition);

  NimbRhVisitorV2Callback callback;
  std::shared_ptr<NimbRhinoMtlHelper> materialHelper;
  // When set, a definition's members are these lists' (kept when the walk was sized), not the
  // document's: a definition they do not hold is not walked. The lists must outlive the walk.
  const BlockMemberLists* memberLists = nullptr;
  std::deque<AncestorEntry> ancestorStack;  // outermost first
  std::deque<ON_Xform> transformStack;      // outermost first; a creator may push its own first
  ON::mesh_type meshType;
  CRhinoDoc* document;
  bool outermostInstanceReached = false;

 protected:
  const CRhRdkMaterial* resolveMaterial(const CRhinoObject* object, const CRhRdkMaterial* material);
  ON_3dmObjectAttributes effectiveAttributes(const CRhinoObject* object) const;
  CRhRdkObjectAncestry makeAncestry() const;
  ON_SimpleArray<const ON_Mesh*> getOrCreateMeshes(const CRhinoObject* object) const;
  // Walks the definition a reference places, inside the reference.
  void enterReference(const CRhinoInstanceObject* reference, const CRhinoInstanceDefinition* definition);
};

// Shared steps of both visitors (also used by the build-specific parts of the walk).
namespace nimbvisit {
// world = T(front) x ... x T(back).
ON_Xform worldTransform(const std::deque<ON_Xform>& stack);
// The document's default attributes for a reference object on a reference layer, else the
// object's own (each call gets its own copy).
ON_3dmObjectAttributes effectiveAttributes(const CRhinoObject* object, const CRhinoDoc* document);
// The object's meshes of a type, created (render, then analysis, then preview) when it has none.
ON_SimpleArray<const ON_Mesh*> getOrCreateMeshes(const CRhinoObject* object, ON::mesh_type meshType);
// The whole-object render material of the default renderer.
const CRhRdkMaterial* objectMaterial(const CRhinoObject* object);
// A block definition's object is visited by the export (visibility and space of it and its layer).
bool definitionMemberVisible(const CRhinoObject* object);
// A block definition's object is visited by live sync: by the rule of isVisibleForSync, so that
// block content is shown exactly where the objects beside it are (Rhino 7 also asks the layers
// above the object's own, which the export's rule does not).
bool syncDefinitionMemberVisible(const CRhinoObject* object);
// A block definition's object is walked as a reference (not as an object with its own meshes).
bool visitAsInstance(const CRhinoObject* object, ON::mesh_type meshType);
// The object has custom render meshes of that type (Rhino 8: asked of the object; Rhino 7: of the
// RDK's custom render mesh manager for the active view, whatever the type); only asked, none made.
// User-interface thread, as the render-content test.
bool hasCustomRenderMeshes(const CRhinoObject& object, ON::mesh_type meshType, const CRhinoDoc& doc);
// True where an entry from layer met inside the from-parent walk defers to the outermost entry
// (Rhino 7); false where it decides itself (Rhino 8).
bool layerSourceDefersToOutermost();
}  // namespace nimbvisit
