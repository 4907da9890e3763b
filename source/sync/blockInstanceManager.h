// The block instance manager of live sync. A block definition's meshes go to the renderer once
// per group of compatible references (a prototype node, begun with the flag false, its meshes
// baked with the leading reference's transform); each grouped reference is then a duplicate of
// its prototype placed with its own transform. References that fit no group are sent as
// complete nodes of their own, named after the reference id.
//
// A definition whose walk never ends, or, its nested blocks placed out, would send more than the
// machine can hold or look at more objects than can be gone through in about a minute, or that
// holds more objects than the user's setting allows (blockRefusal), is not sent: its references stay
// pending, the user is told once per change of it, and nothing of it is left in the renderer. The
// bound is read at every flush; a change of it sizes the refused definitions again, and the user is
// told again only of those whose refusal is of another kind now.
//
// A flush looks only at the definitions that changed since their last complete send (`pending`),
// so an edit elsewhere costs nothing here however many blocks the document has.
//
// Threads: every member runs on the user-interface thread, except `exportDefinition`, the body
// of the tasks `buildTasks` adds, which runs on a task-graph worker and touches only its own
// definition bucket. The user-interface thread leaves the manager alone while such a graph runs
// and calls `finalize` after it has ended. No lock is taken.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "blockExpansion.h"
#include "documentReadGate.h"
#include "nimbRhExporterBatch.h"

class ProgressCallback;

// One block reference.
struct BlockRefNode {
  ON_UUID id = ON_nil_uuid;
  const CRhRdkMaterial* material = nullptr;
  MaterialIdentifier materialIdentifier{MaterialIdentifier::kMaterial, nullptr};
  ON_Xform transform = ON_Xform::IdentityTransformation;
  // Transform class bits: kAxisAligned, kSimilarity, kOrthogonalFrame; 0 when the transform
  // does not decompose.
  int flags = 0;
  // To be sent (standalone) or duplicated (grouped) at the next flush.
  bool dirty = true;

  static constexpr int kAxisAligned = 1;
  static constexpr int kSimilarity = 2;
  static constexpr int kOrthogonalFrame = 4;
};

// One prototype: a group of references that duplicate one node.
struct BlockRefBucket {
  std::string name;
  std::wstring wideName;
  MaterialIdentifier material{MaterialIdentifier::kMaterial, nullptr};  // for meshes that carry none
  ON_Xform transform = ON_Xform::IdentityTransformation;                // the leader's, baked into the meshes
  ON_Xform inverse = ON_Xform::IdentityTransformation;
  UuidMap<std::shared_ptr<BlockRefNode>> references;
  int flags = 0;
  bool dirty = true;  // the prototype node is to be sent
  bool sent = false;  // the prototype node reached the renderer completely at least once

  void addReference(const std::shared_ptr<BlockRefNode>& node);
};

// Everything of one block definition.
struct BlockDefBucket {
  ON_UUID id = ON_nil_uuid;
  std::string name;
  bool allHaveMaterial = false;
  NimbSession session = nullptr;
  bool prototypesBuilt = false;
  bool listedPending = false;  // in its manager's `pending`
  UuidMap<std::shared_ptr<BlockRefNode>> references;
  std::map<std::string, std::shared_ptr<BlockRefBucket>> prototypes;
  UuidMap<std::shared_ptr<BlockRefBucket>> referencePrototype;
  UuidMap<std::shared_ptr<BlockRefNode>> standalone;
  // The wide names of every prototype node begun so far, kept across rebuilds of the prototypes.
  std::set<std::wstring> sentPrototypes;
  // Set by the definition's task when the meshes its walk would send, made on the worker, come past
  // the bound: finalize then refuses the definition with these figures.
  BlockRefusal meshRefusal = BlockRefusal::kNone;
  BlockWalkSize meshRefusalSize;
  // The refusal the user was last told of. It outlives a change of the bound, which only has the
  // definition sized again, and is forgotten when the definition or a reference of it changes or it
  // comes within the bound: a refusal of another kind, or one after such a change, is told.
  BlockRefusal toldRefusal = BlockRefusal::kNone;

  // A reference's node (makeBlockRefNode); a reference there already keeps its node.
  void addReference(std::shared_ptr<BlockRefNode> node);
  // Takes the reference out of its prototype or the standalone nodes and deletes its renderer
  // node. Prototypes stay, even without references.
  void removeReference(const ON_UUID& referenceId);
  // Places a changed or new reference: into a prototype its class fits, else standalone; five or
  // more compatible standalone references form a new prototype.
  void placeReference(const CRhinoInstanceObject& instance);
  void addStandalone(const std::shared_ptr<BlockRefNode>& node);
  // Groups every reference into prototypes and standalone nodes (the definition task does this
  // when prototypesBuilt is false).
  void buildPrototypes();
  void buildPrototypeGroup(const std::string& prototypeName, const MaterialIdentifier& material,
                           std::vector<std::shared_ptr<BlockRefNode>> nodes);
  void registerPrototype(const std::shared_ptr<BlockRefBucket>& prototype);
  // The prototype name for references of a material when not every mesh has its own.
  std::string materialPrototypeName(const MaterialIdentifier& material) const;
  // True when the definition task has something to send.
  bool needsTask() const;
};

// A reference's node as it stands now: its material, transform and transform class. Reads the
// document only. User-interface thread (the pushes' filing and placement).
std::shared_ptr<BlockRefNode> makeBlockRefNode(const CRhinoInstanceObject& instance);
// Material, transform and transform class of a reference.
void initBlockRefNode(BlockRefNode& node, const CRhinoInstanceObject& instance);
// The material identifier of a reference whose material comes from its parent, given its resolved
// material. One form per deliverable.
MaterialIdentifier blockRefParentMaterial(const CRhRdkMaterial* material);
// Splits a reference's transform into translation and linear part; false when it does not
// decompose. One form per deliverable.
bool splitBlockRefTransform(const ON_Xform& transform, ON_3dVector& translation, ON_Xform& linear);
// The transform class bits of a reference's linear part (its transform without translation).
int blockRefFlags(const ON_Xform& linear);

struct ReferencePartition {
  std::shared_ptr<BlockRefNode> leader;  // null: no group
  std::vector<std::shared_ptr<BlockRefNode>> grouped;
  std::vector<std::shared_ptr<BlockRefNode>> individual;
};
// Splits references into one group and the ones sent on their own: all of them behind the first
// axis-aligned one; else the non-similarities when there are two or more.
ReferencePartition partitionReferences(std::vector<std::shared_ptr<BlockRefNode>> nodes);

// The visitor callback of a definition task: keeps the mesh with its object, material and its
// place inside the definition (the visitor's transform).
void collectBlockMeshRecord(std::vector<MeshRecord>& records, const CRhinoObject& object, ON_MeshWrapper mesh,
                            MaterialIdentifier material, const ON_Xform& transform);

class BlockInstanceManager {
 public:
  // Nothing is owned.
  BlockInstanceManager(RhinoRenderBuilder* builder, ProgressCallback* progress, CRhinoDoc* doc, NimbSession session);

  // A reference seen by the full push, given its definition and its node (makeBlockRefNode), which
  // only read the document: the full push makes them on its workers.
  void addInstance(const CRhinoInstanceDefinition& definition, std::shared_ptr<BlockRefNode> node);
  // The same, the definition looked up and the node made here; a reference without definition is
  // not registered.
  void addInstance(const CRhinoInstanceObject& instance);
  // A new or changed reference. One whose definition was replaced moves to the new definition;
  // one whose definition is missing is removed.
  void updateInstance(const CRhinoInstanceObject& instance);
  // A reference that is gone; an unknown id is ignored.
  void removeInstance(const ON_UUID& id);
  // The definition's geometry changed: everything of it is rebuilt and sent at the next flush.
  void markDefinitionModified(const CRhinoInstanceDefinition& definition);
  // Constructs `graph` afresh with one task per definition that has something to send and is
  // within the bound, read anew (blockBound); a definition past it is refused (see
  // refuseDefinition). The definitions are sized here by what the document holds, each read once
  // whatever the nesting, and their tasks walk exactly the members sized (BlockMemberLists); a
  // nested one whose members are not all meshed yet is sized by its meshes in its task, on the
  // worker, before its walk (BlockMeshCheck). A definition the document no longer holds gets no task
  // and stays pending. The tasks read the document as readers of `gate` (null: none), which lets the
  // flush's message pumps through between two of their objects.
  void buildTasks(tf::Taskflow& graph, DocumentReadGate* gate = nullptr);
  // The task body (worker thread): the definition as buildTasks found it. Each prototype and
  // standalone node is sent on its own: one that fails is logged and stays dirty for the next
  // flush, and the others still go out.
  void exportDefinition(BlockDefBucket& bucket, const CRhinoInstanceDefinition& definition);
  // After the graph has run: refuses the definitions whose tasks found them past the bound, then
  // deletes and re-duplicates every dirty grouped reference whose prototype has been sent; the
  // others stay dirty for the next flush.
  void finalize();

  std::shared_ptr<BlockDefBucket> findDefinitionBucket(const ON_UUID& definitionId) const;
  // Deletes a reference's renderer node and forgets the reference in the definition bucket.
  static void deleteReferenceNode(BlockDefBucket& bucket, const ON_UUID& referenceId);

 private:
  // The material a record is drawn with under a reference or prototype of that material: the
  // record's own; else, left open (kind 3), the layer material of the record's object (the
  // document default when the layer has none); else the reference's.
  const CRhRdkMaterial* recordMaterial(const MeshRecord& record, const MaterialIdentifier& referenceMaterial) const;
  void sendPrototype(BlockRefBucket& prototype, std::vector<MeshRecord>& records);
  void sendStandalone(BlockRefNode& node, std::vector<MeshRecord>& records);
  // Sends nothing of a refused definition: whatever an earlier push placed of it is deleted, its
  // references wait (dirty) for a change of the definition or of one of them, and the user is
  // told on the command line when the definition has references of its own, unless this refusal is
  // of the kind last told and only the bound changed since (toldRefusal).
  void refuseDefinition(const std::shared_ptr<BlockDefBucket>& bucket, const std::wstring& displayName,
                        const BlockWalkSize& size, BlockRefusal refusal);
  // The definition's bucket, made (and listed pending) when new; the reference stays valid as long
  // as the definition's entry does.
  const std::shared_ptr<BlockDefBucket>& definitionBucket(const CRhinoInstanceDefinition& definition);
  // Lists a definition of which something changed: a refusal it meets next is told.
  void markPending(const std::shared_ptr<BlockDefBucket>& bucket);
  // Lists a definition to be sized again, the refusal last told kept (a change of the bound).
  void listPending(const std::shared_ptr<BlockDefBucket>& bucket);
  // Takes a definition out of `pending`; answers the entry after it.
  UuidMap<std::shared_ptr<BlockDefBucket>>::iterator unlistPending(
      UuidMap<std::shared_ptr<BlockDefBucket>>::iterator at);

  // Indexes only looked up (never walked), filled once per reference by the full push: hashed.
  UuidFlatMap<std::shared_ptr<BlockDefBucket>> instances;
  UuidHashMap<std::shared_ptr<BlockDefBucket>> definitions;
  // The definitions with anything to send or duplicate (a subset of `definitions`, in id order);
  // a definition leaves it when everything of it has reached the renderer, or is refused.
  UuidMap<std::shared_ptr<BlockDefBucket>> pending;
  // The definitions refused since the bound last changed: a change of it lists them pending again.
  UuidMap<std::shared_ptr<BlockDefBucket>> refused;
  BlockBound bound;
  // The members the running flush's walks go through, as buildTasks sized them; null between flushes
  // and in a flush that walks no definition.
  std::unique_ptr<BlockMemberLists> memberLists;
  // The definitions of the running flush to be sized by their meshes; null when there are none.
  std::unique_ptr<BlockMeshCheck> meshCheck;
  RhinoRenderBuilder* builder;
  ProgressCallback* progress;
  CRhinoDoc* doc;
  NimbSession session;
};
