// What changed in the document since the last push: objects, block-definition components and
// render materials. The push engine owns one while it tracks changes, the document event watcher
// fills it, and the incremental push reads and clears it.
//
// Thread contract: none of it is thread-safe. Marking, reading and clearing all happen on the
// user-interface thread (document events and the idle push both run there).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "nimbUuidLess.h"
#include "rhinoSdk.h"

struct NimbTextureRecord;

// One changed object or component.
struct ChangeEntry {
  ON_UUID id = ON_nil_uuid;
  // The object's ObjectType() when the entry was made; 0 for components.
  int objectType = 0;
  // What happened (ChangeSet::kAdded, kDeleted, kModified, or-ed). Object entries hold every bit.
  std::uint32_t flags = 0;
};

class ChangeSet {
 public:
  static constexpr std::uint32_t kAdded = 0x1;
  static constexpr std::uint32_t kDeleted = 0x2;
  static constexpr std::uint32_t kModified = 0x20;
  static constexpr std::uint32_t kAllFlags = 0xFFFFFFFFu;

  using EntryMap = UuidMap<ChangeEntry>;
  using IdSet = UuidSet;

  ChangeSet() = default;

  // The entry of the object's id; a new one gets the id, the object's ObjectType() and no flags.
  // An existing entry is answered unchanged (it keeps the type of its first marking).
  ChangeEntry& objectEntry(const CRhinoObject& object);
  // objectEntry, then every flag set: the object is sent again as a whole.
  ChangeEntry& markObjectChanged(const CRhinoObject& object);

  // The entry of a component id; a new one has no flags and object type 0.
  ChangeEntry& componentEntry(const ON_UUID& id);
  // componentEntry of the definition's id, then the flag or-ed in.
  ChangeEntry& markComponentAdded(const CRhinoInstanceDefinition& definition);
  ChangeEntry& markComponentDeleted(const CRhinoInstanceDefinition& definition);
  ChangeEntry& markComponentModified(const CRhinoInstanceDefinition& definition);

  // Records a render material (its RDK instance id) to send again; no effect when present.
  void addChangedMaterial(const ON_UUID& materialInstanceId);

  // True when an object or a component was marked.
  bool hasChangedObjects() const { return !objects.empty() || !components.empty(); }
  bool hasChangedMaterials() const { return !materials.empty(); }
  void clear();

  EntryMap objects;     // changed objects by object id
  EntryMap components;  // changed instance definitions by component id
  IdSet materials;      // render material instance ids to send again
};

// Adds the extension of the texture's file (Windows path rules: both slashes separate, no dot,
// letter case kept) to the set; nothing for an empty path or a file without extension.
void collectTextureExtension(std::set<std::string>& extensions, const NimbTextureRecord& texture);
