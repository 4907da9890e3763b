// The renderer library's material file, written from any material names and property values and
// read back as XML: it stays well-formed and holds every material and property it was given.
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>

#include "NimbPlugin.h"
#include "fuzzScratch.h"
#include "nimbPluginRecorder.h"
#include "textConvert.h"

namespace {

// The library takes C strings: a name ends at its first NUL.
std::wstring wideText(FuzzedDataProvider& in, std::size_t most) {
  std::wstring text = utf8ToWide(in.ConsumeRandomLengthString(most));
  return std::wstring(text.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Offline, with the library's record of calls and sessions cleared for every input (the
  // library keeps both until a reset), so a long run keeps its memory flat.
  nimbrecorder::reset();
  FuzzedDataProvider in(data, size);
  NimbSession session = CreateSession();
  std::set<std::wstring> ids;
  std::set<std::pair<std::wstring, std::wstring>> properties;
  while (in.remaining_bytes() > 0 && ids.size() < 16) {
    std::wstring id = wideText(in, 40);
    if (id.empty()) continue;
    NimbAddMaterial(session, id.c_str());
    NimbSetMaterialType(session, id.c_str(), in.ConsumeIntegral<int>());
    ids.insert(id);
    for (int k = in.ConsumeIntegralInRange(0, 4); k > 0; --k) {
      std::wstring name = wideText(in, 20);
      if (name.empty()) continue;
      switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: {
          std::wstring value = wideText(in, 40);
          NimbSetMaterialStringProperty(session, id.c_str(), name.c_str(), value.c_str());
          break;
        }
        case 1:
          NimbSetMaterialFloatProperty(session, id.c_str(), name.c_str(), in.ConsumeFloatingPoint<float>());
          break;
        default:
          NimbSetMaterialIntProperty(session, id.c_str(), name.c_str(), in.ConsumeIntegral<int>());
      }
      properties.insert({id, name});
    }
  }
  const std::string path = fuzzScratchFile("nimb-material-fuzz");
  ::unlink(path.c_str());
  NimbSaveMaterialToFile(session, utf8ToWide(path).c_str());
  DestroySession(session);

  boost::property_tree::ptree tree;
  try {
    boost::property_tree::read_xml(path, tree);
  } catch (const boost::property_tree::xml_parser_error&) {
    std::abort();  // the file must always be well-formed XML
  }
  std::size_t materials = 0, read = 0;
  for (const auto& [tag, material] : tree.get_child("NimbMaterials")) {
    if (tag != "Material") continue;
    ++materials;
    for (const auto& [ptag, property] : material) read += ptag == "Property";
  }
  if (materials != ids.size() || read != properties.size()) std::abort();
  return 0;
}
