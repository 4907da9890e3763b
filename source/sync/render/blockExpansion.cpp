#include "blockExpansion.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "nimbFormatters.h"
#include "nimbRhVisitor.h"
#include "nimbWxApp.h"
#include "textConvert.h"

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b, std::uint64_t ceiling) {
  return a >= ceiling || b >= ceiling - a ? ceiling : a + b;
}

// The definition a walk enters at a member, or null when it walks no further there.
const CRhinoInstanceDefinition* nestedDefinition(const CRhinoObject* member, ON::mesh_type meshType) {
  if (!nimbvisit::visitAsInstance(member, meshType)) return nullptr;
  const CRhinoInstanceObject* reference = CRhinoInstanceObject::Cast(member);
  return reference != nullptr ? reference->InstanceDefinition() : nullptr;
}

}  // namespace

std::uint64_t definitionWalkSize(const CRhinoInstanceDefinition& definition, ON::mesh_type meshType,
                                 DefinitionMemberFilter memberVisible, std::uint64_t limit) {
  const std::uint64_t past = limit == UINT64_MAX ? UINT64_MAX : limit + 1;
  // Depth first with a stack of its own: nesting may be thousands of levels deep.
  struct Frame {
    const CRhinoInstanceDefinition* definition;
    int next;
    std::uint64_t size;
  };
  std::unordered_map<const CRhinoInstanceDefinition*, std::uint64_t> done;
  std::unordered_set<const CRhinoInstanceDefinition*> open{&definition};
  std::vector<Frame> stack{{&definition, 0, 0}};
  while (!stack.empty()) {
    // Sizes only add up: once any definition on the way is past the limit, so is the whole.
    if (stack.back().size >= past) return past;
    if (stack.back().next >= stack.back().definition->ObjectCount()) {
      const Frame finished = stack.back();
      stack.pop_back();
      open.erase(finished.definition);
      done[finished.definition] = finished.size;
      if (stack.empty()) return finished.size;
      stack.back().size = saturatingAdd(stack.back().size, finished.size, past);
      continue;
    }
    Frame& frame = stack.back();
    const CRhinoObject* member = frame.definition->Object(frame.next++);
    if (member == nullptr || !memberVisible(member)) continue;
    frame.size = saturatingAdd(frame.size, 1, past);
    const CRhinoInstanceDefinition* nested = nestedDefinition(member, meshType);
    if (nested == nullptr) continue;
    if (auto found = done.find(nested); found != done.end()) {
      frame.size = saturatingAdd(frame.size, found->second, past);
    } else if (!open.insert(nested).second) {
      return past;  // the definition contains itself: a walk would never end
    } else {
      stack.push_back({nested, 0, 0});  // `frame` is not used past this point
    }
  }
  return 0;
}

std::uint64_t blockObjectLimit() {
  const UINT stored = nimbMfcWinApp().GetProfileInt(L"Blocks", L"MaxObjects", 0);
  return stored > 0 ? stored : kDefaultBlockObjectLimit;
}

std::wstring blockDisplayName(const CRhinoInstanceDefinition& definition) {
  return definition.Name().IsEmpty() ? utf8ToWide(formatUuid(definition.Id())) : definition.Name().str();
}
