#include "blockExpansion.h"

#include <fmt/xchar.h>

#include <unordered_set>
#include <vector>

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

const BlockWalkSize& BlockDefinitionSizer::walk(const CRhinoInstanceDefinition& definition) {
  if (auto found = sizes.find(&definition); found != sizes.end()) return found->second;
  struct Frame {
    const CRhinoInstanceDefinition* definition;
    int next;
    BlockWalkSize size;
  };
  std::unordered_set<const CRhinoInstanceDefinition*> open{&definition};
  std::vector<Frame> stack{{&definition, 0, {}}};
  while (true) {
    Frame& frame = stack.back();
    if (frame.next >= frame.definition->ObjectCount()) {
      const auto [entry, added] = sizes.emplace(frame.definition, frame.size);
      open.erase(frame.definition);
      stack.pop_back();
      if (stack.empty()) return entry->second;
      add(stack.back().size, entry->second);
      stack.back().size.nested = true;
      continue;
    }
    // Every member costs the walk a look, whether it is shown and sends anything or not.
    frame.size.visits = saturatingAdd(frame.size.visits, 1);
    const CRhinoObject* member = frame.definition->Object(frame.next++);
    if (member == nullptr || !memberVisible(member)) continue;
    if (!nimbvisit::visitAsInstance(member, meshType)) {
      add(frame.size, memberSize(*member));
      continue;
    }
    const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(member);
    const CRhinoInstanceDefinition* nested = reference != nullptr ? reference->InstanceDefinition() : nullptr;
    if (nested == nullptr) continue;  // a reference without definition places nothing
    if (auto found = sizes.find(nested); found != sizes.end()) {
      add(frame.size, found->second);
      frame.size.nested = true;
    } else if (!open.insert(nested).second) {
      // The definition contains itself: a walk would never end. Every definition on the way to it
      // is then without end too, which the sizes added on the way back carry up.
      frame.size.nested = true;
      frame.size.endless = true;
    } else {
      stack.push_back({nested, 0, {}});  // `frame` is not used past this point
    }
  }
}

BlockWalkSizer::BlockWalkSizer(CRhinoDoc* document, ON::mesh_type meshType, DefinitionMemberFilter memberVisible)
    : BlockDefinitionSizer(meshType, memberVisible), document(document) {}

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
    : BlockDefinitionSizer(meshType, memberVisible), visitor(meshType, document) {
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

void BlockMeshCheck::add(const CRhinoInstanceDefinition& definition) {
  requireUiThread(UiOperation::blockWalkSize);
  entries.try_emplace(&definition, std::make_unique<Entry>());
}

const BlockWalkSize* BlockMeshCheck::meshSize(const CRhinoInstanceDefinition& definition) const {
  auto found = entries.find(&definition);
  if (found == entries.end()) return nullptr;
  const Entry& entry = *found->second;
  // The first walk to ask sizes it; the others wait for that answer rather than mesh it again.
  std::call_once(entry.sized, [&] {
    BlockMeshSizer sizer(document, ON::mesh_type::render_mesh, memberVisible);
    entry.size = sizer.sizeOf(definition);
  });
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
