// The exporter that turns the export dialog's options into a ".ruzev" archive for one document.
// Built on the user-interface thread for the command's document and used there only.
//
// Present so far: the last step of an export, packing the finished work folder into the archive
// (compressTo). The work folder's contents are written by the export's task graph.
#pragma once

#include <memory>
#include <string>

class CRhinoDoc;
class ProgressCallback;

class NimbRhinoExporterTf {
 public:
  // doc is not owned; workDir is the folder the export writes before it is packed.
  NimbRhinoExporterTf(CRhinoDoc* doc, std::wstring workDir);
  ~NimbRhinoExporterTf();
  NimbRhinoExporterTf(const NimbRhinoExporterTf&) = delete;
  NimbRhinoExporterTf& operator=(const NimbRhinoExporterTf&) = delete;

  // Packs the work folder's direct entries into the archive at target (wide path) with the 7-Zip
  // module "7z.dll" beside the plug-in, showing the status-bar meter meanwhile. True when the
  // archive replaced (or became) the target; false when it failed, which is logged as a warning and
  // leaves the target untouched. The work folder is not removed here.
  bool compressTo(const std::wstring& target);

 private:
  CRhinoDoc* doc;  // not owned
  std::wstring workDir;
  std::unique_ptr<ProgressCallback> progress;  // the status-bar meter of the running step
};
