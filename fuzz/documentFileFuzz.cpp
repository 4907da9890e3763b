// The host's document reader on any text: refused with a message or loaded, never a crash, an
// overflow or a conversion that is undefined for the value.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "RhRdkHeaders.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  if (rhinodocfile::loadText(std::string(reinterpret_cast<const char*>(data), size), "/nonexistent", "", *doc, error)) {
    // A loaded document is walked as the plug-in walks it: the objects outside block definitions,
    // their meshes and the blocks they reference. A reference's answer depends on its block
    // alone, so each block is walked once: a chain of blocks a thousand deep costs one walk of
    // its depth, not one for every object in it.
    std::set<ON_UUID> walked;
    for (int i = 0; i < doc->ObjectCount(); ++i) {
      const CRhinoObject* object = doc->ObjectAt(i);
      if (object->IsInstanceDefinitionGeometry()) continue;
      const auto* reference = CRhinoInstanceObject::Cast(object);
      if (reference != nullptr && !walked.insert(reference->InstanceDefinitionId()).second) continue;
      object->IsMeshable(ON::mesh_type::render_mesh);
    }
  }
  rdkhost::setFindFileFolders({});
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
  return 0;
}
