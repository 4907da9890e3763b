// The texture path lookup on any stored path: the document's texture paths come from files made
// elsewhere. Found or not, never a crash, and the file name is a plain name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "nimbTextureLocator.h"
#include "rhinoHost.h"
#include "textConvert.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static CRhinoDoc* doc = [] {
    CRhinoDoc* d = rhinohost::openEmptyDocument();
    d->SetPathName(L"/tmp/nimb-texture-fuzz/model.3dm");
    return d;
  }();
  const std::wstring path = utf8ToWide(std::string(reinterpret_cast<const char*>(data), size));
  locateTextureFile(ON_wString(path.c_str()), doc);
  const std::wstring name = textureFileName(path);
  if (name.find(L'/') != std::wstring::npos || name.find(L'\\') != std::wstring::npos || name == L"." ||
      name == L"..") {
    std::abort();
  }
  return 0;
}
