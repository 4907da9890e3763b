#include "blockExpansion.h"

#include <fmt/xchar.h>

#include <unordered_set>
#include <vector>

#include "documentReadGate.h"
#include "nimbFormatters.h"
#include "nimbRhVisitor.h"
#include "nimbTexts.h"
#include "nimbWxApp.h"
#include "textConvert.h"
#include "uiThread.h"
#include "windows.h"

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > UINT64_MAX / a ? UINT64_MAX : a * b;
}

void add(BlockWalkSize& to, const BlockWalkSize& size) {
  to.visits = saturatingAdd(to.visits, size.visits);
  to.objects = saturatingAdd(to.objects, size.objects);
  to.meshes = saturatingAdd(to.meshes, size.meshes);
  to.vertices = saturatingAdd(to.vertices, size.vertices);
  to.triangles = saturatingAdd(to.triangles, size.triangles);
  to.nested = to.nested || size.nested;
  to.endless = to.endless || size.endless;
  to.unmeshed = to.unmeshed || size.unmeshed;
}

void countMesh(BlockWalkSize& size, const ON_Mesh* mesh) {
  if (mesh == nullptr) return;
  size.meshes = saturatingAdd(size.meshes, 1);
  size.vertices = saturatingAdd(size.vertices, static_cast<std::uint64_t>(mesh->VertexCount()));
  size.triangles = saturatingAdd(size.triangles, static_cast<std::uint64_t>(mesh->TriangleCount()) +
                                                     2 * static_cast<std::uint64_t>(mesh->QuadCount()));
}

// Assumed when the machine does not tell its memory.
constexpr std::uint64_t kAssumedPhysicalMemory = std::uint64_t{8} << 30;

std::uint64_t physicalMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof(status);
  if (!GlobalMemoryStatusEx(&status) || status.ullTotalPhys == 0) return kAssumedPhysicalMemory;
  return status.ullTotalPhys;
}

// Gigabytes (2^30 bytes) with one decimal, as the messages give them.
std::wstring gigabytes(std::uint64_t bytes) {
  return fmt::format(L"{:.1f}", static_cast<double>(bytes) / static_cast<double>(std::uint64_t{1} << 30));
}

std::wstring refusalText(const wchar_t* flat, const wchar_t* nested, const wchar_t* tooLarge, const wchar_t* tooLong,
                         const wchar_t* endless, const std::wstring& name, const BlockWalkSize& size,
                         const BlockBound& bound, BlockRefusal refusal) {
  switch (refusal) {
    case BlockRefusal::kEndless:
      return fmt::format(fmt::runtime(endless), name);
    case BlockRefusal::kMemory:
      return fmt::format(fmt::runtime(tooLarge), name, gigabytes(bound.meshBytes));
    case BlockRefusal::kVisits:
      return fmt::format(fmt::runtime(tooLong), name, size.visits, bound.visitLimit);
    case BlockRefusal::kObjectSetting:
    case BlockRefusal::kNone:
      break;
  }
  return fmt::format(fmt::runtime(size.nested ? nested : flat), name, size.objects, bound.objectLimit);
}

}  // namespace

BlockDefinitionSizer::BlockDefinitionSizer(ON::mesh_type meshType, DefinitionMemberFilter memberVisible,
                                           BlockMemberLists* keepIn)
    : meshType(meshType), memberVisible(memberVisible) {
  if (keepIn == nullptr) {
    ownLists = std::make_unique<BlockMemberLists>();
    keepIn = ownLists.get();
  }
  this->keepIn = keepIn;
}

BlockDefinitionSizer::BlockDefinitionSizer(ON::mesh_type meshType, const BlockMemberLists& readFrom)
    : meshType(meshType), readFrom(&readFrom) {}

const std::vector<BlockMember>& BlockDefinitionSizer::membersOf(const CRhinoInstanceDefinition& definition,
                                                                std::uint64_t& looked) {
  if (readFrom != nullptr) {
    static const std::vector<BlockMember> none;
    const std::vector<BlockMember>* kept = readFrom->find(definition);
    looked = kept != nullptr ? kept->size() : 0;
    return kept != nullptr ? *kept : none;
  }
  std::vector<BlockMember>& members = keepIn->listOf(definition);
  members.clear();
  const int count = definition.ObjectCount();
  // Every member costs the walk a look, whether it is shown and sends anything or not.
  looked = count > 0 ? static_cast<std::uint64_t>(count) : 0;
  for (int i = 0; i < count; ++i) {
    const CRhinoObject* member = definition.Object(i);
    if (member == nullptr || !memberVisible(member)) continue;
    if (!nimbvisit::visitAsInstance(member, meshType)) {
      members.push_back({member, nullptr});
      continue;
    }
    const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(member);
    const CRhinoInstanceDefinition* placed = reference != nullptr ? reference->InstanceDefinition() : nullptr;
    // A reference without definition places nothing.
    if (placed != nullptr) members.push_back({member, placed});
  }
  return members;
}

const BlockWalkSize& BlockDefinitionSizer::walk(const CRhinoInstanceDefinition& definition) {
  if (auto found = sizes.find(&definition); found != sizes.end()) return found->second;
  struct Frame {
    const CRhinoInstanceDefinition* definition;
    const std::vector<BlockMember>* members;
    std::size_t next;
    BlockWalkSize size;
  };
  auto open = [this](const CRhinoInstanceDefinition* d) {
    Frame frame{d, nullptr, 0, {}};
    frame.members = &membersOf(*d, frame.size.visits);
    return frame;
  };
  std::unordered_set<const CRhinoInstanceDefinition*> opened{&definition};
  std::vector<Frame> stack{open(&definition)};
  while (true) {
    Frame& frame = stack.back();
    if (frame.next >= frame.members->size()) {
      const auto [entry, added] = sizes.emplace(frame.definition, frame.size);
      opened.erase(frame.definition);
      stack.pop_back();
      if (stack.empty()) return entry->second;
      add(stack.back().size, entry->second);
      stack.back().size.nested = true;
      continue;
    }
    // A walk on a worker lets a pump of the user-interface thread through between two members.
    DocumentReadGate::checkpoint();
    const BlockMember member = (*frame.members)[frame.next++];
    if (member.placed == nullptr) {
      add(frame.size, memberSize(*member.object));
      continue;
    }
    if (auto found = sizes.find(member.placed); found != sizes.end()) {
      add(frame.size, found->second);
      frame.size.nested = true;
    } else if (!opened.insert(member.placed).second) {
      // The definition contains itself: a walk would never end. Every definition on the way to it
      // is then without end too, which the sizes added on the way back carry up.
      frame.size.nested = true;
      frame.size.endless = true;
    } else {
      stack.push_back(open(member.placed));  // `frame` is not used past this point
    }
  }
}

BlockWalkSizer::BlockWalkSizer(CRhinoDoc* document, ON::mesh_type meshType, DefinitionMemberFilter memberVisible,
                               BlockMemberLists* keepIn)
    : BlockDefinitionSizer(meshType, memberVisible, keepIn), document(document) {}

const BlockWalkSize& BlockWalkSizer::sizeOf(const CRhinoInstanceDefinition& definition) {
  requireUiThread(UiOperation::blockWalkSize);
  return walk(definition);
}

BlockWalkSize BlockWalkSizer::memberSize(const CRhinoObject& member) {
  BlockWalkSize size;
  const CRhinoDoc* doc = document != nullptr ? document : member.Document();
  if (doc == nullptr || !hasRenderContent(member, *doc)) return size;
  size.objects = 1;
  // Custom render meshes are made when a walk asks for them; plain meshes are counted only where
  // they exist. Making the others here would mesh every member one by one on this thread, which
  // the block tasks do on the workers, in parallel.
  ON_SimpleArray<const ON_Mesh*> meshes;
  if (nimbvisit::hasCustomRenderMeshes(member, meshType, *doc) || member.GetMeshes(meshType, meshes) == 0) {
    size.unmeshed = true;
    return size;
  }
  for (int i = 0; i < meshes.Count(); ++i) countMesh(size, meshes[i]);
  return size;
}

BlockMeshSizer::BlockMeshSizer(CRhinoDoc* document, ON::mesh_type meshType, DefinitionMemberFilter memberVisible)
    : BlockDefinitionSizer(meshType, memberVisible, nullptr), visitor(meshType, document) {
  countVisitedMeshes();
}

BlockMeshSizer::BlockMeshSizer(CRhinoDoc* document, ON::mesh_type meshType, const BlockMemberLists& members)
    : BlockDefinitionSizer(meshType, members), visitor(meshType, document) {
  countVisitedMeshes();
}

void BlockMeshSizer::countVisitedMeshes() {
  visitor.callback = [this](const CRhinoObject&, ON_MeshWrapper wrapper, MaterialIdentifier, const ON_Xform&) {
    if (counted != nullptr) countMesh(*counted, wrapper.mesh());
  };
}

BlockWalkSize BlockMeshSizer::memberSize(const CRhinoObject& member) {
  BlockWalkSize size;
  // The meshes a walk would send, made when the member has none yet; each is only counted here.
  counted = &size;
  visitor.visitObject(&member);
  counted = nullptr;
  if (size.meshes > 0) size.objects = 1;
  return size;
}

BlockMeshCheck::BlockMeshCheck(CRhinoDoc* document, DefinitionMemberFilter memberVisible)
    : document(document), memberVisible(memberVisible) {}

BlockMeshCheck::BlockMeshCheck(CRhinoDoc* document, const BlockMemberLists& members)
    : document(document), members(&members) {}

void BlockMeshCheck::add(const CRhinoInstanceDefinition& definition) {
  requireUiThread(UiOperation::blockWalkSize);
  entries.try_emplace(&definition, std::make_unique<Entry>());
}

BlockWalkSize BlockMeshCheck::sizeByMeshes(const CRhinoInstanceDefinition& definition) const {
  if (members != nullptr) return BlockMeshSizer(document, ON::mesh_type::render_mesh, *members).sizeOf(definition);
  return BlockMeshSizer(document, ON::mesh_type::render_mesh, memberVisible).sizeOf(definition);
}

const BlockWalkSize* BlockMeshCheck::meshSize(const CRhinoInstanceDefinition& definition) const {
  auto found = entries.find(&definition);
  if (found == entries.end()) return nullptr;
  const Entry& entry = *found->second;
  // The first walk to ask sizes it; the others wait for that answer rather than mesh it again. In
  // live sync only the definition's own task asks, so no reader of a DocumentReadGate ever waits
  // here for one that lets a pump through at its checkpoints.
  std::call_once(entry.sized, [&] { entry.size = sizeByMeshes(definition); });
  return &entry.size;
}

BlockBound blockBound(const BlockMemoryCost& cost) {
  BlockBound bound;
  bound.meshBytes = physicalMemory() / 2;
  bound.cost = cost;
  const UINT stored = nimbMfcWinApp().GetProfileInt(L"Blocks", L"MaxObjects", 0);
  bound.objectLimit = stored > 0 ? stored : 0;
  return bound;
}

std::uint64_t estimatedMeshBytes(const BlockWalkSize& size, const BlockMemoryCost& cost) {
  if (size.endless) return UINT64_MAX;
  std::uint64_t bytes = saturatingProduct(size.meshes, cost.perMesh);
  bytes = saturatingAdd(bytes, saturatingProduct(size.vertices, cost.perVertex));
  return saturatingAdd(bytes, saturatingProduct(size.triangles, cost.perTriangle));
}

BlockRefusal blockRefusal(const BlockWalkSize& size, const BlockBound& bound) {
  if (size.endless) return BlockRefusal::kEndless;
  // A flat block's walk is its own members, which the document holds already and which its walk
  // looks at once: only the user's own bound may refuse it.
  if (size.nested && estimatedMeshBytes(size, bound.cost) > bound.meshBytes) return BlockRefusal::kMemory;
  if (size.nested && size.visits > bound.visitLimit) return BlockRefusal::kVisits;
  if (bound.objectLimit != 0 && size.objects > bound.objectLimit) return BlockRefusal::kObjectSetting;
  return BlockRefusal::kNone;
}

bool blockNeedsMeshSizing(const BlockWalkSize& size) { return size.nested && size.unmeshed && !size.endless; }

std::wstring blockNotSentLine(const std::wstring& name, const BlockWalkSize& size, const BlockBound& bound,
                              BlockRefusal refusal) {
  return refusalText(txtBlockNotSent, txtNestedBlockNotSent, txtBlockTooLargeToSend, txtBlockWalkTooLongToSend,
                     txtBlockContainsItselfNotSent, name, size, bound, refusal);
}

std::wstring blockNotExportedCause(const std::wstring& name, const BlockWalkSize& size, const BlockBound& bound,
                                   BlockRefusal refusal) {
  return refusalText(txtBlockNotExported, txtNestedBlockNotExported, txtBlockTooLargeToExport,
                     txtBlockWalkTooLongToExport, txtBlockContainsItselfNotExported, name, size, bound, refusal);
}

std::wstring blockDisplayName(const CRhinoInstanceDefinition& definition) {
  return definition.Name().IsEmpty() ? utf8ToWide(formatUuid(definition.Id())) : definition.Name().str();
}
