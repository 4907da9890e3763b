// Controls of the RDK stand-in for the host program and tests; the plug-in never calls these.
#pragma once

#include <string>
#include <vector>

#include "opennurbs.h"

class CRhinoDoc;

namespace rdkhost {

// Folders RhRdkFindFile searches, in order (empty by default).
void setFindFileFolders(std::vector<std::wstring> folders);
// Forgets the RDK document of a Rhino document (call before closing it).
void releaseDocument(const CRhinoDoc& doc);
// The same by the document's runtime serial number (after the document closed).
void releaseDocument(unsigned int runtimeSerialNumber);

#if NIMB_RHINO_VERSION < 8
// One call of the custom render mesh manager (Rhino 7): the mesh query or the custom-mesh test,
// with the arguments a test checks.
struct CustomMeshCall {
  bool query = false;
  ON_UUID renderer{};
  unsigned int flags = 0;
  ON_Viewport viewport;
  bool attributes = false;
};
// Every manager call since the last clear, in order (from every thread).
std::vector<CustomMeshCall> customMeshCalls();
void clearCustomMeshCalls();
#endif

}  // namespace rdkhost
