// What a walk of a block definition looks at and sends once the blocks nested in it are placed
// out, and whether a push or an export may take it on.
//
// A block that holds two references to another, which holds two references to a third, and so
// on, is a few kilobytes in the document and draws 2^depth copies of the innermost block: the
// visitors walk every one of them, and live sync and the export send every one. Before a walk is
// started on a definition, its size is worked out from each nested definition once, whatever the
// number of places it is put, so sizing costs one pass over the document. A definition is then
// refused when its walk would never end (it contains itself), when the machine cannot hold what
// the walk would send, when the walk would look at more objects than can be gone through in about
// a minute (whatever they send: curves and objects on layers that are off cost a visit each), or
// when the user asked for a lower bound with the setting "Blocks" / "MaxObjects" (blockRefusal).
//
// Sizing happens in two steps, on the threads the walk's own work belongs to. The user-interface
// thread sizes by what the document holds (BlockWalkSizer): the visits, the members with render
// content, and the meshes that exist; it makes no mesh. A nested block some of whose members have
// no meshes yet is sized again by its meshes (BlockMeshCheck, BlockMeshSizer) on the worker that
// is about to walk it, which makes them as the walk would, before anything of it is sent. Live sync
// keeps the members the user-interface thread sized (BlockMemberLists): the workers' sizing and
// walks go through exactly those, whatever the document does while they run.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "nimbRhVisitor.h"
#include "rhinoSdk.h"

// Which objects of a block definition a visitor walks (nimbvisit::definitionMemberVisible for the
// export, nimbvisit::syncDefinitionMemberVisible for live sync).
using DefinitionMemberFilter = bool (*)(const CRhinoObject* object);

// What a walk of a definition looks at and sends. Every count saturates at UINT64_MAX.
struct BlockWalkSize {
  // The members the walk looks at, shown or not and nested references included, each counted
  // once for every place its definition is put.
  std::uint64_t visits = 0;
  // Members with render content, counted the same way; a nested reference counts by what it
  // places, not as an object of its own.
  std::uint64_t objects = 0;
  // Those members' render meshes, their vertices and their triangles (a quad counts as two).
  std::uint64_t meshes = 0;
  std::uint64_t vertices = 0;
  std::uint64_t triangles = 0;
  // The walk enters a nested block (a flat block's members are in the document already).
  bool nested = false;
  // The definition contains itself, directly or through others: a walk would never end.
  bool endless = false;
  // Some member with render content has no meshes yet, or custom render meshes, which only a walk
  // makes: the mesh counts are then what exists, less than the walk would send.
  bool unmeshed = false;
};

// The depth-first pass both sizers share: each definition reachable from the one asked for is read
// once for as long as the sizer lives, whatever the number of places it is put, with a stack of its
// own (nesting may be thousands of levels deep). A sizer reads either the document, keeping what it
// found in member lists, or member lists that another sizer kept (and then no definition's members).
class BlockDefinitionSizer {
 public:
  BlockDefinitionSizer(const BlockDefinitionSizer&) = delete;
  BlockDefinitionSizer& operator=(const BlockDefinitionSizer&) = delete;

 protected:
  // Reads the document; keeps the members in `keepIn`, or in lists of its own when null.
  BlockDefinitionSizer(ON::mesh_type meshType, DefinitionMemberFilter memberVisible, BlockMemberLists* keepIn);
  // Reads the lists a sizer of the document kept.
  BlockDefinitionSizer(ON::mesh_type meshType, const BlockMemberLists& readFrom);
  virtual ~BlockDefinitionSizer() = default;

  const BlockWalkSize& walk(const CRhinoInstanceDefinition& definition);
  // A member that is walked as an object (not entered as a reference): what it sends.
  virtual BlockWalkSize memberSize(const CRhinoObject& member) = 0;

  ON::mesh_type meshType;

 private:
  // The members a walk goes through and how many it looks at (shown or not).
  const std::vector<BlockMember>& membersOf(const CRhinoInstanceDefinition& definition, std::uint64_t& looked);

  DefinitionMemberFilter memberVisible = nullptr;
  std::unique_ptr<BlockMemberLists> ownLists;
  BlockMemberLists* keepIn = nullptr;
  const BlockMemberLists* readFrom = nullptr;
  std::unordered_map<const CRhinoInstanceDefinition*, BlockWalkSize> sizes;
};

// Sizes walks by what the document holds, making no mesh: a member's meshes are counted when it has
// them already; one with render content and none yet, or with custom render meshes, marks the size
// `unmeshed`. A sizer serves one flush or one export; the members it went through are kept in
// `keepIn` (when given) for the walks. User-interface thread (the render-content test and custom
// render meshes are asked there).
class BlockWalkSizer : public BlockDefinitionSizer {
 public:
  BlockWalkSizer(CRhinoDoc* document, ON::mesh_type meshType, DefinitionMemberFilter memberVisible,
                 BlockMemberLists* keepIn = nullptr);

  const BlockWalkSize& sizeOf(const CRhinoInstanceDefinition& definition);

 private:
  BlockWalkSize memberSize(const CRhinoObject& member) override;

  CRhinoDoc* document;
};

// Sizes walks by the meshes a walk finds, making them where members have none yet, as the walk
// would: `objects` counts the members that yield a mesh. It goes through the document's members, or
// through the lists a BlockWalkSizer kept when given them. The thread of the walk it sizes (a task
// worker); one sizer is used by one thread.
class BlockMeshSizer : public BlockDefinitionSizer {
 public:
  BlockMeshSizer(CRhinoDoc* document, ON::mesh_type meshType, DefinitionMemberFilter memberVisible);
  BlockMeshSizer(CRhinoDoc* document, ON::mesh_type meshType, const BlockMemberLists& members);

  const BlockWalkSize& sizeOf(const CRhinoInstanceDefinition& definition) { return walk(definition); }

 private:
  BlockWalkSize memberSize(const CRhinoObject& member) override;
  // Has the visitor count every mesh it finds into `counted`.
  void countVisitedMeshes();

  // Finds a member's meshes as a walk would (custom render meshes included) and counts them into
  // `counted`; one visitor for every member.
  NimbRhVisitorV2 visitor;
  BlockWalkSize* counted = nullptr;
};

// The memory a walk needs per placed-out mesh, vertex and triangle: the growth of the host's peak
// resident memory, measured on generated facades of boxes, of grids and of single triangles
// (README.md gives the figures). A live-sync Start holds the most: the renderer library keeps each
// node whole until the push is sent; an export writes a unit's session to its files as it goes.
struct BlockMemoryCost {
  std::uint64_t perMesh = 0;
  std::uint64_t perVertex = 0;
  std::uint64_t perTriangle = 0;
  bool operator==(const BlockMemoryCost&) const = default;
};
inline constexpr BlockMemoryCost kLiveSyncMemoryCost{1600, 200, 140};
inline constexpr BlockMemoryCost kExportMemoryCost{260, 0, 96};

// The visits a walk may make: the walks of live sync and of the export go through about 2.8 million
// of the costliest visits that send nothing (a curve, whose meshes are asked for at every place) a
// second on the machine they were measured on, 5 to 20 million of other kinds (README.md gives the
// figures); 100 million is a walk of about half a minute there, a minute at most on a slower one.
inline constexpr std::uint64_t kMaxBlockWalkVisits = 100'000'000;

// What a push or an export may take on: the bytes the placed-out meshes of one definition may take
// (half the machine's physical memory, read when the bound is read) at the memory cost of the one
// who reads it, the visits of one walk, and the user's own bound on objects (the setting "Blocks" /
// "MaxObjects"; 0 when it is not set or not a positive number).
struct BlockBound {
  std::uint64_t meshBytes = 0;
  std::uint64_t objectLimit = 0;
  std::uint64_t visitLimit = kMaxBlockWalkVisits;
  BlockMemoryCost cost = kLiveSyncMemoryCost;
  bool operator==(const BlockBound&) const = default;
};
// Reads the machine's memory and the setting now.
BlockBound blockBound(const BlockMemoryCost& cost);

// The memory a walk of this size needs at that cost. Saturates at UINT64_MAX; a walk without end
// answers UINT64_MAX.
std::uint64_t estimatedMeshBytes(const BlockWalkSize& size, const BlockMemoryCost& cost);

enum class BlockRefusal {
  kNone,
  // The definition contains itself: a walk would never end.
  kEndless,
  // Nested blocks placed out would need more memory than the bound's: never a flat block.
  kMemory,
  // Nested blocks placed out would make more visits than the bound's: never a flat block.
  kVisits,
  // More objects than the user's setting allows.
  kObjectSetting,
};
// Why a definition of this size is refused, if it is; in that order: what no setting can help comes
// first. An `unmeshed` size is refused by memory when the meshes that exist are too many already.
BlockRefusal blockRefusal(const BlockWalkSize& size, const BlockBound& bound);
// A definition that blockRefusal lets through but whose meshes must be counted by a walk's sizing
// (BlockMeshCheck) before it is walked: nested, with members whose meshes are not all there.
bool blockNeedsMeshSizing(const BlockWalkSize& size);

// The nested blocks of one flush or one export that are sized again by their meshes, each at most
// once whatever the number of walks that ask, on the first worker that asks.
class BlockMeshCheck {
 public:
  // Sizes by the document's members.
  BlockMeshCheck(CRhinoDoc* document, DefinitionMemberFilter memberVisible);
  // Sizes by the members the walks go through (kept by the user-interface thread's sizer; they must
  // outlive the check).
  BlockMeshCheck(CRhinoDoc* document, const BlockMemberLists& members);
  BlockMeshCheck(const BlockMeshCheck&) = delete;
  BlockMeshCheck& operator=(const BlockMeshCheck&) = delete;

  // The definition is to be sized by its meshes. User-interface thread, before any walk asks.
  void add(const CRhinoInstanceDefinition& definition);
  bool empty() const { return entries.empty(); }
  // The definition's walk as its meshes size it, made as the walk makes them; null when it was not
  // added. Any thread, once the adding is over (the walks run).
  const BlockWalkSize* meshSize(const CRhinoInstanceDefinition& definition) const;

 private:
  struct Entry {
    mutable std::once_flag sized;
    mutable BlockWalkSize size;
  };
  BlockWalkSize sizeByMeshes(const CRhinoInstanceDefinition& definition) const;

  CRhinoDoc* document;
  DefinitionMemberFilter memberVisible = nullptr;
  const BlockMemberLists* members = nullptr;
  std::unordered_map<const CRhinoInstanceDefinition*, std::unique_ptr<Entry>> entries;
};

// What the user is told of a refused block, in full: the command-line line of live sync (English
// only, without the prefix) and the cause shown in the export's failure box (in the plug-in's
// language).
std::wstring blockNotSentLine(const std::wstring& name, const BlockWalkSize& size, const BlockBound& bound,
                              BlockRefusal refusal);
std::wstring blockNotExportedCause(const std::wstring& name, const BlockWalkSize& size, const BlockBound& bound,
                                   BlockRefusal refusal);

// The name the user knows a block by in a message: its name, or its id when it has none.
std::wstring blockDisplayName(const CRhinoInstanceDefinition& definition);
