// What a block definition sends once the blocks nested in it are placed out, and whether a push or
// an export may take it on.
//
// A block that holds two references to another, which holds two references to a third, and so
// on, is a few kilobytes in the document and draws 2^depth copies of the innermost block: the
// visitors walk every one of them, and live sync and the export send every one. Before a walk is
// started on a definition, its size is worked out from each nested definition once, whatever the
// number of places it is put, so sizing costs one pass over the document. A definition is then
// refused only when the machine cannot hold what the walk would send (blockRefusal), or when the
// user asked for a lower bound with the setting "Blocks" / "MaxObjects".
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "nimbRhVisitor.h"
#include "rhinoSdk.h"

// Which objects of a block definition a visitor walks (nimbvisit::definitionMemberVisible for the
// export, nimbvisit::syncDefinitionMemberVisible for live sync).
using DefinitionMemberFilter = bool (*)(const CRhinoObject* object);

// What a walk of a definition sends. Every count saturates at UINT64_MAX.
struct BlockWalkSize {
  // Members with render content, each counted once for every place its definition is put; a
  // nested reference counts by what it places, not as an object of its own.
  std::uint64_t objects = 0;
  // Those members' render meshes as the visitors find them, their vertices and their triangles (a
  // quad counts as two).
  std::uint64_t meshes = 0;
  std::uint64_t vertices = 0;
  std::uint64_t triangles = 0;
  // The walk enters a nested block (a flat block's members are in the document already).
  bool nested = false;
  // The definition contains itself, directly or through others: a walk would never end.
  bool endless = false;
};

// Sizes walks of the definitions of one document, each reachable definition read once for as long
// as the sizer lives: sizing every definition of a document costs one pass over it. The document
// must not change while the sizer is used; a sizer therefore serves one flush or one export. The
// members' render meshes are made when they have none yet (as the walk would). The user-interface
// thread (custom render meshes and the render-content test are asked there).
class BlockWalkSizer {
 public:
  BlockWalkSizer(CRhinoDoc* document, ON::mesh_type meshType, DefinitionMemberFilter memberVisible);
  BlockWalkSizer(const BlockWalkSizer&) = delete;
  BlockWalkSizer& operator=(const BlockWalkSizer&) = delete;

  const BlockWalkSize& sizeOf(const CRhinoInstanceDefinition& definition);

 private:
  // A member that is walked as an object: its render meshes, or nothing when it has no render
  // content.
  BlockWalkSize memberSize(const CRhinoObject& member);

  CRhinoDoc* document;
  ON::mesh_type meshType;
  DefinitionMemberFilter memberVisible;
  std::unordered_map<const CRhinoInstanceDefinition*, BlockWalkSize> sizes;
  // Finds a member's meshes as a walk would (custom render meshes included) and counts them into
  // `counted`; one visitor for every member.
  NimbRhVisitorV2 visitor;
  BlockWalkSize* counted = nullptr;
};

// What a push or an export may take on: the bytes the placed-out meshes of one definition may take
// (half the machine's physical memory, read when the bound is made) and the user's own bound on
// objects (the setting "Blocks" / "MaxObjects"; 0 when it is not set or not a positive number).
struct BlockBound {
  std::uint64_t meshBytes = 0;
  std::uint64_t objectLimit = 0;
};
BlockBound blockBound();

// The memory a push or an export needs for a walk of this size: the growth of the peak resident
// memory of a live-sync Start (the heavier of the two; the renderer library holds the whole node
// until the push is sent) per placed-out mesh, vertex and triangle, measured on generated facades
// of boxes, of grids and of single triangles (README.md gives the figures). Saturates at
// UINT64_MAX; a walk without end answers UINT64_MAX.
inline constexpr std::uint64_t kMeshBytesPerMesh = 1600;
inline constexpr std::uint64_t kMeshBytesPerVertex = 200;
inline constexpr std::uint64_t kMeshBytesPerTriangle = 140;
std::uint64_t estimatedMeshBytes(const BlockWalkSize& size);

enum class BlockRefusal {
  kNone,
  // Nested blocks placed out would need more memory than the bound's: never a flat block.
  kMemory,
  // More objects than the user's setting allows.
  kObjectSetting,
};
// Why a definition of this size is refused, if it is. Memory comes first: no setting can help it.
BlockRefusal blockRefusal(const BlockWalkSize& size, const BlockBound& bound);

// What the user is told of a refused block, in full: the command-line line of live sync (English
// only, without the prefix) and the cause shown in the export's failure box (in the plug-in's
// language).
std::wstring blockNotSentLine(const std::wstring& name, const BlockWalkSize& size, const BlockBound& bound,
                              BlockRefusal refusal);
std::wstring blockNotExportedCause(const std::wstring& name, const BlockWalkSize& size, const BlockBound& bound,
                                   BlockRefusal refusal);

// The name the user knows a block by in a message: its name, or its id when it has none.
std::wstring blockDisplayName(const CRhinoInstanceDefinition& definition);
