// The renderer library's mesh file read back from any bytes: refused or read with every count
// matching its arrays, never read past the end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzzScratch.h"
#include "nimbPluginRecorder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = fuzzScratchFile("nimb-mesh-fuzz");
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  auto nodes = nimbrecorder::readMeshFile(path);
  if (!nodes) return 0;
  for (const auto& node : *nodes) {
    for (const auto& mesh : node.meshes) {
      if (mesh.positions.size() != 3u * static_cast<std::uint32_t>(mesh.vertexCount) ||
          mesh.indices.size() != static_cast<std::uint32_t>(mesh.indexCount)) {
        std::abort();
      }
    }
  }
  return 0;
}
