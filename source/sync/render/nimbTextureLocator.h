// Finds a material's texture file on this machine: the stored path, Rhino's file search, then a
// copy beside the document. Runs on the caller's thread; keeps no state; never throws on a
// file-system error (an unreadable place counts as "not there").
#pragma once

#include <string>
#include <vector>

#include "RhRdkHeaders.h"
#include "rhinoSdk.h"

// The located path, or the stored path when nothing is found. Only regular files are accepted.
std::wstring locateTextureFile(const ON_wString& path, CRhinoDoc* document);
// The folders searched last, in order: "<stem>_*" folders beside the document (directory order),
// then the document's folder. Empty for an unsaved document.
std::vector<std::wstring> listDocumentSubfolders(CRhinoDoc* document);
// The last component of a stored path, split on both "/" and "\"; empty for "", "." and "..".
std::wstring textureFileName(const std::wstring& path);
