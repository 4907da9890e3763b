// The host's document reader on any text: refused with a message or loaded, never a crash, an
// overflow or a conversion that is undefined for the value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "RhRdkHeaders.h"
#include "rdkHost.h"
#include "rhinoDocFile.h"
#include "rhinoHost.h"
#include "rhinoSdk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CRhinoDoc* doc = rhinohost::openEmptyDocument();
  std::string error;
  if (rhinodocfile::loadText(std::string(reinterpret_cast<const char*>(data), size), "/nonexistent", "", *doc,
                             error)) {
    // A loaded document is walked as the plug-in walks it: every object's meshes and blocks.
    for (int i = 0; i < doc->ObjectCount(); ++i) doc->ObjectAt(i)->IsMeshable(ON::mesh_type::render_mesh);
  }
  rdkhost::setFindFileFolders({});
  rdkhost::releaseDocument(*doc);
  rhinohost::closeDocument(doc);
  return 0;
}
