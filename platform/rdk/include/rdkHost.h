// Controls of the RDK stand-in for the host program and tests; the plug-in never calls these.
#pragma once

#include <string>
#include <vector>

class CRhinoDoc;

namespace rdkhost {

// Folders RhRdkFindFile searches, in order (empty by default).
void setFindFileFolders(std::vector<std::wstring> folders);
// Forgets the RDK document of a Rhino document (call before closing it).
void releaseDocument(const CRhinoDoc& doc);
// The same by the document's runtime serial number (after the document closed).
void releaseDocument(unsigned int runtimeSerialNumber);

}  // namespace rdkhost
