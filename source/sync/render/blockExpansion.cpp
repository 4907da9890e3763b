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
  to.objects = saturatingAdd(to.objects, size.objects);
  to.meshes = saturatingAdd(to.meshes, size.meshes);
  to.vertices = saturatingAdd(to.vertices, size.vertices);
  to.triangles = saturatingAdd(to.triangles, size.triangles);
  to.nested = to.nested || size.nested;
  to.endless = to.endless || size.endless;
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

std::wstring refusalText(const wchar_t* flat, const wchar_t* nested, const wchar_t* tooLarge, const std::wstring& name,
                         const BlockWalkSize& size, const BlockBound& bound, BlockRefusal refusal) {
  if (refusal == BlockRefusal::kMemory) return fmt::format(fmt::runtime(tooLarge), name, gigabytes(bound.meshBytes));
  return fmt::format(fmt::runtime(size.nested ? nested : flat), name, size.objects, bound.objectLimit);
}

}  // namespace

BlockWalkSizer::BlockWalkSizer(CRhinoDoc* document, ON::mesh_type meshType, DefinitionMemberFilter memberVisible)
    : document(document), meshType(meshType), memberVisible(memberVisible), visitor(meshType, document) {
  visitor.callback = [this](const CRhinoObject&, ON_MeshWrapper wrapper, MaterialIdentifier, const ON_Xform&) {
    const ON_Mesh* mesh = wrapper.mesh();
    if (mesh == nullptr || counted == nullptr) return;
    counted->meshes = saturatingAdd(counted->meshes, 1);
    counted->vertices = saturatingAdd(counted->vertices, static_cast<std::uint64_t>(mesh->VertexCount()));
    counted->triangles = saturatingAdd(counted->triangles, static_cast<std::uint64_t>(mesh->TriangleCount()) +
                                                               2 * static_cast<std::uint64_t>(mesh->QuadCount()));
  };
}

BlockWalkSize BlockWalkSizer::memberSize(const CRhinoObject& member) {
  BlockWalkSize size;
  const CRhinoDoc* doc = document != nullptr ? document : member.Document();
  if (doc == nullptr || !hasRenderContent(member, *doc)) return size;
  size.objects = 1;
  // The meshes a walk would send, made when the member has none yet; each is only counted here.
  counted = &size;
  visitor.visitObject(&member);
  counted = nullptr;
  return size;
}

const BlockWalkSize& BlockWalkSizer::sizeOf(const CRhinoInstanceDefinition& definition) {
  requireUiThread(UiOperation::blockWalkSize);
  if (auto found = sizes.find(&definition); found != sizes.end()) return found->second;
  // Depth first with a stack of its own: nesting may be thousands of levels deep.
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

BlockBound blockBound() {
  BlockBound bound;
  bound.meshBytes = physicalMemory() / 2;
  const UINT stored = nimbMfcWinApp().GetProfileInt(L"Blocks", L"MaxObjects", 0);
  bound.objectLimit = stored > 0 ? stored : 0;
  return bound;
}

std::uint64_t estimatedMeshBytes(const BlockWalkSize& size) {
  if (size.endless) return UINT64_MAX;
  std::uint64_t bytes = saturatingProduct(size.meshes, kMeshBytesPerMesh);
  bytes = saturatingAdd(bytes, saturatingProduct(size.vertices, kMeshBytesPerVertex));
  return saturatingAdd(bytes, saturatingProduct(size.triangles, kMeshBytesPerTriangle));
}

BlockRefusal blockRefusal(const BlockWalkSize& size, const BlockBound& bound) {
  // A flat block's walk is its own members, which the document holds already: only the user's own
  // bound may refuse it.
  if (size.nested && estimatedMeshBytes(size) > bound.meshBytes) return BlockRefusal::kMemory;
  if (bound.objectLimit != 0 && size.objects > bound.objectLimit) return BlockRefusal::kObjectSetting;
  return BlockRefusal::kNone;
}

std::wstring blockNotSentLine(const std::wstring& name, const BlockWalkSize& size, const BlockBound& bound,
                              BlockRefusal refusal) {
  return refusalText(txtBlockNotSent, txtNestedBlockNotSent, txtBlockTooLargeToSend, name, size, bound, refusal);
}

std::wstring blockNotExportedCause(const std::wstring& name, const BlockWalkSize& size, const BlockBound& bound,
                                   BlockRefusal refusal) {
  return refusalText(txtBlockNotExported, txtNestedBlockNotExported, txtBlockTooLargeToExport, name, size, bound,
                     refusal);
}

std::wstring blockDisplayName(const CRhinoInstanceDefinition& definition) {
  return definition.Name().IsEmpty() ? utf8ToWide(formatUuid(definition.Id())) : definition.Name().str();
}
