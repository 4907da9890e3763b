// The test program's folder as the plug-in folder (plugInFolderPath()), as the load of a plug-in
// built into the program makes it: the tests copy the modules the plug-in loads from its folder
// ("statlib.dll", "7z.dll") beside the program. For programs that link include/common.
#pragma once

#include <filesystem>

#include "stdpaths.h"
#include "testSupport.h"
#include "textConvert.h"

namespace nimbtest {

inline void useProgramFolderAsPlugInFolder() {
  setPlugInFolderPath(utf8ToWide(std::filesystem::path(selfPath()).parent_path().string()));
}

// Back to no plug-in folder, as before the load.
inline void clearPlugInFolder() { setPlugInFolderPath(L""); }

}  // namespace nimbtest
