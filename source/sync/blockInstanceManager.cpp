#include "blockInstanceManager.h"

#include <fmt/xchar.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "failureBoundary.h"
#include "nimbLog.h"
#include "nimbTexts.h"
#include "nimbUtils.h"
#include "progressCallback.h"
#include "rendererAxes.h"
#include "textConvert.h"
#include "uiThread.h"

namespace {

std::wstring referenceNodeName(const ON_UUID& id) { return formatUuidWide(id); }

bool sameMaterial(const MaterialIdentifier& a, const MaterialIdentifier& b) {
  return a.kind == b.kind && a.material == b.material;
}

}  // namespace

// ---- Reference nodes

namespace {

// Scale on the three axes and nothing else: no rotation, shear or projection.
bool isAxisAligned(const ON_Xform& linear) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      const double v = linear.m_xform[r][c];
      if (r == c && r < 3) {
        if (!(std::fabs(v) > ON_ZERO_TOLERANCE)) return false;
      } else if (r == 3 && c == 3) {
        if (std::fabs(1.0 - v) > ON_ZERO_TOLERANCE) return false;
      } else if (std::fabs(v) > ON_ZERO_TOLERANCE) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int blockRefFlags(const ON_Xform& linear) {
  int flags = 0;
  if (isAxisAligned(linear)) flags |= BlockRefNode::kAxisAligned;
  if (linear.IsSimilarity() != 0) flags |= BlockRefNode::kSimilarity;
  const ON_3dVector x(linear[0][0], linear[1][0], linear[2][0]);
  const ON_3dVector y(linear[0][1], linear[1][1], linear[2][1]);
  const ON_3dVector z(linear[0][2], linear[1][2], linear[2][2]);
  if (ON_IsOrthogonalFrame(x, y, z)) flags |= BlockRefNode::kOrthogonalFrame;
  return flags;
}

std::shared_ptr<BlockRefNode> makeBlockRefNode(const CRhinoInstanceObject& instance) {
  auto node = std::make_shared<BlockRefNode>();
  node->id = instance.Id();
  initBlockRefNode(*node, instance);
  return node;
}

ReferencePartition partitionReferences(std::vector<std::shared_ptr<BlockRefNode>> nodes) {
  ReferencePartition result;
  auto axisAligned = std::find_if(nodes.begin(), nodes.end(),
                                  [](const auto& n) { return (n->flags & BlockRefNode::kAxisAligned) != 0; });
  if (axisAligned != nodes.end()) {
    result.leader = *axisAligned;
    result.grouped = std::move(nodes);
    return result;
  }
  // The non-similarities move to the front (the two-sided swap of std::partition decides who
  // comes first, and with it the leader).
  auto middle = std::partition(nodes.begin(), nodes.end(),
                               [](const auto& n) { return (n->flags & BlockRefNode::kSimilarity) == 0; });
  if (middle - nodes.begin() >= 2) {
    result.leader = nodes.front();
    result.grouped.assign(nodes.begin(), middle);
    result.individual.assign(middle, nodes.end());
  } else {
    result.individual = std::move(nodes);
  }
  return result;
}

void BlockRefBucket::addReference(const std::shared_ptr<BlockRefNode>& node) { references.try_emplace(node->id, node); }

// ---- Definition buckets

namespace {

// A new prototype for `members`: its meshes are drawn with the leader's transform baked in, so it
// keeps that transform, its inverse and the leader's classes; `material` stands for the meshes
// that carry none. Its node is still to be sent.
std::shared_ptr<BlockRefBucket> makePrototype(const std::string& name, const MaterialIdentifier& material,
                                              const BlockRefNode& leader,
                                              const std::vector<std::shared_ptr<BlockRefNode>>& members) {
  auto prototype = std::make_shared<BlockRefBucket>();
  prototype->name = name;
  prototype->wideName = ansiToWide(name);
  prototype->material = material;
  prototype->transform = leader.transform;
  prototype->inverse = leader.transform.Inverse();
  prototype->flags = leader.flags;
  for (const auto& member : members) prototype->references.emplace(member->id, member);
  prototype->dirty = true;
  prototype->sent = false;
  return prototype;
}

}  // namespace

void BlockDefBucket::addReference(std::shared_ptr<BlockRefNode> node) {
  // One search of the map: the full push adds every reference of the document here.
  const ON_UUID id = node->id;
  auto at = references.lower_bound(id);
  if (at != references.end() && !references.key_comp()(id, at->first)) return;
  references.emplace_hint(at, id, std::move(node));
}

void BlockDefBucket::addStandalone(const std::shared_ptr<BlockRefNode>& node) {
  standalone.try_emplace(node->id, node);
}

void BlockDefBucket::registerPrototype(const std::shared_ptr<BlockRefBucket>& prototype) {
  prototypes[prototype->name] = prototype;
  for (const auto& [id, node] : prototype->references) referencePrototype[id] = prototype;
}

void BlockDefBucket::removeReference(const ON_UUID& referenceId) {
  if (standalone.erase(referenceId) == 0) {
    auto found = referencePrototype.find(referenceId);
    if (found != referencePrototype.end()) {
      found->second->references.erase(referenceId);
      referencePrototype.erase(found);
    }
  }
  BlockInstanceManager::deleteReferenceNode(*this, referenceId);
}

std::string BlockDefBucket::materialPrototypeName(const MaterialIdentifier& material) const {
  if (material.material == nullptr) return fmt::format("{}/material_source", id);
  return fmt::format("{}/{}", id, material.material->InstanceId());
}

void BlockDefBucket::placeReference(const CRhinoInstanceObject& instance) {
  // The node placed below is also the one kept under the reference id, so that a later rebuild
  // of the prototypes starts from the reference's current transform.
  std::shared_ptr<BlockRefNode> node = makeBlockRefNode(instance);
  references[node->id] = node;
  if (node->flags == 0) {
    addStandalone(node);
    return;
  }
  const std::string prototypeName = allHaveMaterial ? name : materialPrototypeName(node->materialIdentifier);
  auto existing = prototypes.find(prototypeName);
  if (existing != prototypes.end()) {
    BlockRefBucket& prototype = *existing->second;
    const bool fits =
        (prototype.flags & BlockRefNode::kAxisAligned) != 0 ||
        ((prototype.flags & BlockRefNode::kSimilarity) != 0 && (node->flags & BlockRefNode::kSimilarity) != 0);
    if (fits) {
      referencePrototype[node->id] = existing->second;
      prototype.addReference(node);
      return;
    }
  }
  int wanted = 0;
  if (node->flags & BlockRefNode::kAxisAligned) {
    wanted = ~0;  // any non-zero class
  } else if (node->flags & BlockRefNode::kSimilarity) {
    wanted = BlockRefNode::kSimilarity;
  } else {
    addStandalone(node);
    return;
  }
  std::vector<std::shared_ptr<BlockRefNode>> candidates;
  for (const auto& [id, other] : standalone) {
    if ((other->flags & wanted) == 0) continue;
    if (!allHaveMaterial && other->material != node->material) continue;
    candidates.push_back(other);
  }
  candidates.push_back(node);
  if (candidates.size() < 5) {
    addStandalone(node);
    return;
  }
  registerPrototype(makePrototype(prototypeName, node->materialIdentifier, *node, candidates));
  for (const auto& candidate : candidates) {
    standalone.erase(candidate->id);
    candidate->dirty = true;
  }
}

void BlockDefBucket::buildPrototypeGroup(const std::string& prototypeName, const MaterialIdentifier& material,
                                         std::vector<std::shared_ptr<BlockRefNode>> nodes) {
  ReferencePartition partition = partitionReferences(std::move(nodes));
  if (!partition.leader) {
    for (const auto& node : partition.individual) addStandalone(node);
    return;
  }
  for (const auto& node : partition.individual) addStandalone(node);
  registerPrototype(makePrototype(prototypeName, material, *partition.leader, partition.grouped));
}

void BlockDefBucket::buildPrototypes() {
  // A rebuild starts from the references alone: placements made since the last build (a
  // reference updated before the definition's first task) would otherwise be counted twice.
  prototypes.clear();
  referencePrototype.clear();
  standalone.clear();
  if (allHaveMaterial) {
    std::vector<std::shared_ptr<BlockRefNode>> grouped;
    for (const auto& [id, node] : references) {
      if (node->flags == 0) {
        addStandalone(node);
      } else {
        grouped.push_back(node);
      }
    }
    buildPrototypeGroup(name, MaterialIdentifier{MaterialIdentifier::kMaterial, nullptr}, std::move(grouped));
  } else {
    std::vector<std::pair<MaterialIdentifier, std::vector<std::shared_ptr<BlockRefNode>>>> groups;
    for (const auto& [id, node] : references) {
      if (node->flags == 0) {
        addStandalone(node);
        continue;
      }
      const MaterialIdentifier& wanted = node->materialIdentifier;
      auto group = std::find_if(groups.begin(), groups.end(),
                                [&](const auto& g) { return sameMaterial(g.first, wanted); });
      if (group == groups.end()) {
        groups.emplace_back(node->materialIdentifier, std::vector<std::shared_ptr<BlockRefNode>>{});
        group = std::prev(groups.end());
      }
      group->second.push_back(node);
    }
    for (auto& [material, nodes] : groups)
      buildPrototypeGroup(materialPrototypeName(material), material, std::move(nodes));
  }
  prototypesBuilt = true;
}

bool BlockDefBucket::needsTask() const {
  if (!prototypesBuilt) return true;
  for (const auto& [id, node] : standalone) {
    if (node->dirty) return true;
  }
  for (const auto& [protoName, prototype] : prototypes) {
    if (!prototype->sent || prototype->dirty) return true;
  }
  return false;
}

// ---- Manager

BlockInstanceManager::BlockInstanceManager(RhinoRenderBuilder* builder, ProgressCallback* progress, CRhinoDoc* doc,
                                           NimbSession session)
    : bound(blockBound(kLiveSyncMemoryCost)), builder(builder), progress(progress), doc(doc), session(session) {}

const std::shared_ptr<BlockDefBucket>& BlockInstanceManager::definitionBucket(
    const CRhinoInstanceDefinition& definition) {
  const ON_UUID id = definition.Id();
  auto [entry, isNew] = definitions.try_emplace(id);
  if (!isNew) return entry->second;
  auto bucket = std::make_shared<BlockDefBucket>();
  bucket->id = id;
  bucket->name = formatUuid(id);
  bucket->session = session;
  entry->second = std::move(bucket);
  markPending(entry->second);  // its prototypes are still to be built
  return entry->second;
}

void BlockInstanceManager::markPending(const std::shared_ptr<BlockDefBucket>& bucket) {
  bucket->toldRefusal = BlockRefusal::kNone;
  listPending(bucket);
}

void BlockInstanceManager::listPending(const std::shared_ptr<BlockDefBucket>& bucket) {
  // The full push marks a definition once per reference: the bucket knows it is listed already.
  if (bucket->listedPending) return;
  pending.try_emplace(bucket->id, bucket);
  bucket->listedPending = true;
}

UuidMap<std::shared_ptr<BlockDefBucket>>::iterator BlockInstanceManager::unlistPending(
    UuidMap<std::shared_ptr<BlockDefBucket>>::iterator at) {
  at->second->listedPending = false;
  return pending.erase(at);
}

std::shared_ptr<BlockDefBucket> BlockInstanceManager::findDefinitionBucket(const ON_UUID& definitionId) const {
  auto found = definitions.find(definitionId);
  return found == definitions.end() ? nullptr : found->second;
}

void BlockInstanceManager::deleteReferenceNode(BlockDefBucket& bucket, const ON_UUID& referenceId) {
  MaxDeleteNode(bucket.session, UuidWideText(referenceId).c_str());
  bucket.references.erase(referenceId);
}

void BlockInstanceManager::addInstance(const CRhinoInstanceObject& instance) {
  requireUiThread(UiOperation::blockAddInstance);
  const CRhinoInstanceDefinition* definition = instance.InstanceDefinition();
  if (definition == nullptr) return;  // nothing to draw it with
  addInstance(*definition, makeBlockRefNode(instance));
}

void BlockInstanceManager::addInstance(const CRhinoInstanceDefinition& definition, std::shared_ptr<BlockRefNode> node) {
  requireUiThread(UiOperation::blockAddInstance);
  const std::shared_ptr<BlockDefBucket>& bucket = definitionBucket(definition);
  const ON_UUID id = node->id;
  bucket->addReference(std::move(node));
  markPending(bucket);
  instances[id] = bucket;
}

void BlockInstanceManager::updateInstance(const CRhinoInstanceObject& instance) {
  requireUiThread(UiOperation::blockUpdateInstance);
  const CRhinoInstanceDefinition* definition = instance.InstanceDefinition();
  if (definition == nullptr) {
    removeInstance(instance.Id());
    return;
  }
  std::shared_ptr<BlockDefBucket>* found = instances.find(instance.Id());
  if (found == nullptr) {
    const std::shared_ptr<BlockDefBucket>& bucket = definitionBucket(*definition);
    bucket->placeReference(instance);
    markPending(bucket);
    instances[instance.Id()] = bucket;
    return;
  }
  std::shared_ptr<BlockDefBucket>& owner = *found;
  owner->removeReference(instance.Id());
  // A reference re-pointed to another block (block replacement) belongs to the new definition;
  // kept in the old one it would go on showing the old block's meshes.
  if (owner->id != definition->Id()) owner = definitionBucket(*definition);
  owner->placeReference(instance);
  markPending(owner);
}

void BlockInstanceManager::removeInstance(const ON_UUID& id) {
  requireUiThread(UiOperation::blockRemoveInstance);
  std::shared_ptr<BlockDefBucket>* found = instances.find(id);
  if (found == nullptr) return;
  (*found)->removeReference(id);
  instances.erase(id);
}

void BlockInstanceManager::markDefinitionModified(const CRhinoInstanceDefinition& definition) {
  requireUiThread(UiOperation::blockMarkModified);
  const std::shared_ptr<BlockDefBucket>& bucket = definitionBucket(definition);
  bucket->prototypesBuilt = false;
  for (const auto& [id, node] : bucket->references) node->dirty = true;
  bucket->prototypes.clear();
  bucket->referencePrototype.clear();
  bucket->standalone.clear();
  markPending(bucket);
}

void BlockInstanceManager::refuseDefinition(const std::shared_ptr<BlockDefBucket>& refusedBucket,
                                            const std::wstring& displayName, const BlockWalkSize& size,
                                            BlockRefusal refusal) {
  BlockDefBucket& bucket = *refusedBucket;
  // A definition that grew past the bound since an earlier push (a layer of its content shown
  // again) must not go on showing what it was: the renderer holds none of it rather than an
  // outdated part.
  for (const std::wstring& name : bucket.sentPrototypes) MaxDeleteNode(session, name.c_str());
  bucket.sentPrototypes.clear();
  for (const auto& [id, node] : bucket.references) {
    MaxDeleteNode(session, UuidWideText(id).c_str());
    node->dirty = true;
  }
  bucket.prototypesBuilt = false;
  bucket.prototypes.clear();
  bucket.referencePrototype.clear();
  bucket.standalone.clear();
  refused.try_emplace(bucket.id, refusedBucket);
  NIMB_LOG_WARN(
      "Block definition {} not sent: {}, {} objects, {} meshes, {} vertices, {} triangles placed out{}, about "
      "{} bytes; the bound: {} bytes, {} visits, {} objects (0: none)",
      bucket.name, size.endless ? std::string("a walk without end") : fmt::format("{} visits", size.visits),
      size.objects, size.meshes, size.vertices, size.triangles, size.unmeshed ? " (meshes not all made yet)" : "",
      estimatedMeshBytes(size, bound.cost), bound.meshBytes, bound.visitLimit, bound.objectLimit);
  // A definition only nested in others is not placed by itself: its containers are told of. A
  // change of the bound sizes every refused definition again; the user, told already why one is
  // not sent, hears of it again only when the reason is another now.
  if (bucket.references.empty() || bucket.toldRefusal == refusal) return;
  bucket.toldRefusal = refusal;
  const std::wstring line = blockNotSentLine(displayName, size, bound, refusal);
  printWithPrefix((wideToUtf8(line) + "\n").c_str());
}

void BlockInstanceManager::buildTasks(tf::Taskflow& graph, DocumentReadGate* gate) {
  requireUiThread(UiOperation::blockTasks);
  graph = tf::Taskflow();
  meshCheck.reset();
  memberLists.reset();
  // Read at every flush: a user who raised or cleared the setting since a block was refused has it
  // sent by the next push, as the refusal line says.
  if (const BlockBound now = blockBound(kLiveSyncMemoryCost); !(now == bound)) {
    bound = now;
    for (const auto& [id, bucket] : refused) listPending(bucket);
    refused.clear();
  }
  const CRhinoInstanceDefinitionTable& table = doc->InstanceDefinitionTable();
  // One sizer for the whole flush: a definition nested in several of those looked at is read once.
  std::optional<BlockWalkSizer> sizer;
  for (auto it = pending.begin(); it != pending.end();) {
    const std::shared_ptr<BlockDefBucket>& bucket = it->second;
    if (!bucket->needsTask()) {
      ++it;
      continue;
    }
    // A definition gone from the document has nothing to draw: sent, its nodes would be empty and
    // counted as done. It stays pending instead, and only what was sized here is ever walked (an
    // edit made while the flush pumps may bring it back, unsized).
    const CRhinoInstanceDefinition* definition = table[table.FindInstanceDefinition(bucket->id, true)];
    if (definition == nullptr) {
      ++it;
      continue;
    }
    if (!sizer) {
      memberLists = std::make_unique<BlockMemberLists>();
      sizer.emplace(doc, ON::mesh_type::render_mesh, nimbvisit::syncDefinitionMemberVisible, memberLists.get());
    }
    const BlockWalkSize& size = sizer->sizeOf(*definition);
    if (const BlockRefusal refusal = blockRefusal(size, bound); refusal != BlockRefusal::kNone) {
      refuseDefinition(bucket, blockDisplayName(*definition), size, refusal);
      it = unlistPending(it);
      continue;
    }
    if (blockNeedsMeshSizing(size)) {
      if (!meshCheck) meshCheck = std::make_unique<BlockMeshCheck>(doc, *memberLists);
      meshCheck->add(*definition);
    }
    // An init-capture rather than the binding itself: clang 14 (the fuzz build) cannot capture bindings.
    graph.emplace([this, bucket = bucket, definition, gate] {
      DocumentReadGate::Reader reading(gate);
      exportDefinition(*bucket, *definition);
    });
    ++it;
  }
}

void collectBlockMeshRecord(std::vector<MeshRecord>& records, const CRhinoObject& object, ON_MeshWrapper mesh,
                            MaterialIdentifier material, const ON_Xform& transform) {
  records.push_back(MeshRecord{&object, std::move(mesh), material, transform});
}

void BlockInstanceManager::exportDefinition(BlockDefBucket& bucket, const CRhinoInstanceDefinition& definition) {
  MeshRecordCollector collector(doc, collectBlockMeshRecord);
  collector.visitor.memberLists = memberLists.get();
  const bool collected = runGuarded(fmt::format("Block definition {} not sent", bucket.name), [&] {
    // Sized by its meshes before any of them is walked or sent: the worker makes them, as the walk
    // would have.
    if (const BlockWalkSize* size = meshCheck != nullptr ? meshCheck->meshSize(definition) : nullptr) {
      if (const BlockRefusal refusal = blockRefusal(*size, bound); refusal != BlockRefusal::kNone) {
        bucket.meshRefusal = refusal;
        bucket.meshRefusalSize = *size;
        return;
      }
    }
    collector.visitor.visitDefinition(&definition);
    if (!bucket.prototypesBuilt) {
      bucket.allHaveMaterial = std::all_of(collector.records.begin(), collector.records.end(),
                                           [](const MeshRecord& r) { return r.material.material != nullptr; });
      bucket.buildPrototypes();
    }
  });
  if (!collected || bucket.meshRefusal != BlockRefusal::kNone) return;
  // Each node on its own: one that fails stays dirty and is tried again at the next flush,
  // without holding back the others.
  std::vector<MeshRecord>& records = collector.records;
  for (const auto& [name, prototype] : bucket.prototypes) {
    if (!prototype->dirty) continue;
    BlockRefBucket& one = *prototype;  // a lambda may not name a structured binding in every compiler
    bucket.sentPrototypes.insert(one.wideName);  // begun is in the renderer, whole or not
    runGuarded(fmt::format("Block prototype {} not sent", one.name), [&] { sendPrototype(one, records); });
  }
  for (const auto& [id, node] : bucket.standalone) {
    if (!node->dirty) continue;
    auto& reference = *node;
    runGuarded(fmt::format("Block reference {} not sent", reference.id), [&] { sendStandalone(reference, records); });
  }
}

const CRhRdkMaterial* BlockInstanceManager::recordMaterial(const MeshRecord& record,
                                                           const MaterialIdentifier& referenceMaterial) const {
  if (record.material.material != nullptr) return record.material.material;
  if (referenceMaterial.kind != MaterialIdentifier::kUnresolved) return referenceMaterial.material;
  const CRhRdkMaterial* material = record.object->ObjectLayer().LayerRdkMaterial();
  return material != nullptr ? material : builder->defaultMaterial();
}

void BlockInstanceManager::sendPrototype(BlockRefBucket& prototype, std::vector<MeshRecord>& records) {
  {
    NimbRendererNode rendererNode(session, prototype.wideName, false);
    for (MeshRecord& record : records) {
      DocumentReadGate::checkpoint();
      sendMeshRecord(*builder, record, recordMaterial(record, prototype.material), prototype.transform * record.transform);
    }
  }
  // Only a prototype that reached the renderer whole may be duplicated.
  prototype.sent = true;
  prototype.dirty = false;
}

void BlockInstanceManager::sendStandalone(BlockRefNode& node, std::vector<MeshRecord>& records) {
  {
    NimbRendererNode rendererNode(session, referenceNodeName(node.id), true);
    // A reference whose material is left open (kind 3) draws its parts as the prototype it would
    // otherwise duplicate does; whether it is grouped must not change what it looks like.
    const MaterialIdentifier own{node.materialIdentifier.kind, node.material};
    for (MeshRecord& record : records) {
      DocumentReadGate::checkpoint();
      sendMeshRecord(*builder, record, recordMaterial(record, own), node.transform * record.transform);
    }
  }
  node.dirty = false;
  progress->step(1);
}

void BlockInstanceManager::finalize() {
  requireUiThread(UiOperation::blockFinalize);
  const float scale = builder->unitScale();
  const CRhinoInstanceDefinitionTable& table = doc->InstanceDefinitionTable();
  for (auto it = pending.begin(); it != pending.end();) {
    const std::shared_ptr<BlockDefBucket>& bucket = it->second;
    if (bucket->meshRefusal != BlockRefusal::kNone) {
      const CRhinoInstanceDefinition* definition = table[table.FindInstanceDefinition(bucket->id, true)];
      const BlockRefusal refusal = std::exchange(bucket->meshRefusal, BlockRefusal::kNone);
      refuseDefinition(bucket, definition != nullptr ? blockDisplayName(*definition) : utf8ToWide(bucket->name),
                       bucket->meshRefusalSize, refusal);
      it = unlistPending(it);
      continue;
    }
    // Within the bound this time: a refusal after this one is news, whatever its kind.
    bucket->toldRefusal = BlockRefusal::kNone;
    for (const auto& [name, prototype] : bucket->prototypes) {
      // A prototype that has not reached the renderer (its task failed, or never ran) has no
      // node to copy; its references stay dirty and are duplicated after it has been sent.
      if (!prototype->sent || prototype->dirty) continue;
      for (const auto& [id, node] : prototype->references) {
        if (!node->dirty) continue;
        const UuidWideText nodeName(id);
        MaxDeleteNode(session, nodeName.c_str());
        const RendererMatrix matrix = xformToColumnMajor(node->transform * prototype->inverse, scale);
        MaxDuplicateNode(session, prototype->wideName.c_str(), nodeName.c_str(), matrix.data(), true);
        node->dirty = false;
        progress->step(1);
      }
    }
    // Every prototype sent means every grouped reference duplicated by now: with no task left to
    // run either, nothing of the definition waits.
    it = bucket->needsTask() ? std::next(it) : unlistPending(it);
  }
  meshCheck.reset();
  memberLists.reset();
}
