// The host's document file: a JSON description of a Rhino document (units, layers, groups,
// render materials with textures, texture mappings, objects with meshes, block definitions and
// references) read into the stand-in document. The format is described in examples/README.md.
#pragma once

#include <string>

class CRhinoDoc;

namespace rhinodocfile {

// Reads the file into an empty document: its path becomes the file's path with the extension
// ".3dm" (so texture folders named "<stem>_..." beside it are found), relative texture paths are
// taken from the file's folder. False with a message on a malformed file.
bool load(const std::string& path, CRhinoDoc& doc, std::string& error);
// The same from text; folder stands in for the file's folder and docPath for the document path.
bool loadText(const std::string& json, const std::string& folder, const std::string& docPath, CRhinoDoc& doc,
              std::string& error);

}  // namespace rhinodocfile
