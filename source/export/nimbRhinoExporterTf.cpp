#include "nimbRhinoExporterTf.h"

#include <filesystem>

#include "nimbArchiveCompressor.h"
#include "progressCallback.h"
#include "textConvert.h"

NimbRhinoExporterTf::NimbRhinoExporterTf(CRhinoDoc* document, std::wstring workFolder)
    : doc(document), workDir(std::move(workFolder)) {}

NimbRhinoExporterTf::~NimbRhinoExporterTf() = default;

bool NimbRhinoExporterTf::compressTo(const std::wstring& target) {
  // Paths go to the file system as UTF-8, the form every name here is stored in.
  return compressFolderTo(doc, sevenZipLibraryPath(), std::filesystem::path(wideToUtf8(workDir)), progress,
                          std::filesystem::path(wideToUtf8(target)));
}
