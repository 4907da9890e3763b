// How far a block definition spreads once the blocks nested in it are placed out, and how far a
// push or an export goes with one.
//
// A block that holds two references to another, which holds two references to a third, and so
// on, is a few kilobytes in the document and draws 2^depth copies of the innermost block: the
// visitors walk every one of them, and live sync and the export send every one. A walk is only
// started on a definition whose size is within blockObjectLimit(); the size itself is worked out
// from each nested definition once, whatever the number of places it is put.
#pragma once

#include <cstdint>
#include <string>

#include "rhinoSdk.h"

// Which objects of a block definition a visitor walks (nimbvisit::definitionMemberVisible for the
// export, nimbvisit::syncDefinitionMemberVisible for live sync).
using DefinitionMemberFilter = bool (*)(const CRhinoObject* object);

// The number of objects a visitor passes through when it walks `definition` for meshes of
// `meshType`: the objects the filter lets through, each nested reference among them with the
// objects of its definition, counted once for every place that definition is put. Counting stops
// past `limit` and then answers limit + 1; a definition that contains itself, directly or through
// others, has no end and answers the same. Each definition reachable from `definition` is read
// once. The thread that owns the document, or a worker while the document is not edited.
std::uint64_t definitionWalkSize(const CRhinoInstanceDefinition& definition, ON::mesh_type meshType,
                                 DefinitionMemberFilter memberVisible, std::uint64_t limit);

// The most objects a block may spread to (definitionWalkSize) for live sync to send it or the
// export to write it: the application setting "Blocks" / "MaxObjects", kDefaultBlockObjectLimit
// when it is not set or not a positive number.
inline constexpr std::uint64_t kDefaultBlockObjectLimit = 100000;
std::uint64_t blockObjectLimit();

// The name the user knows a block by in a message: its name, or its id when it has none.
std::wstring blockDisplayName(const CRhinoInstanceDefinition& definition);
