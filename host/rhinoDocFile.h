// The host's document file: a JSON description of a Rhino document (units, layers, groups,
// render materials with textures, texture mappings, objects with meshes, block definitions and
// references) read into the stand-in document. The format is described in examples/README.md.
#pragma once

#include <memory>
#include <string>

class CRhinoDoc;
class CRhRdkMaterial;
class ON_Mesh;

namespace rhinodocfile {

// Reads the file into an empty document: its path becomes the file's path with the extension
// ".3dm" (so texture folders named "<stem>_..." beside it are found), relative texture paths are
// taken from the file's folder. False with a message on a malformed file.
bool load(const std::string& path, CRhinoDoc& doc, std::string& error);
// The same from text; folder stands in for the file's folder and docPath for the document path.
bool loadText(const std::string& json, const std::string& folder, const std::string& docPath, CRhinoDoc& doc,
              std::string& error);

// A mesh in the file's form (vertices and faces, or a box) from its JSON text; null with a
// message when the text is not such a mesh. The host's edits add objects made of these.
std::shared_ptr<const ON_Mesh> meshFromJson(const std::string& json, std::string& error);

// The index of the plain material standing for a render material in the document's material
// table: made when the document has none yet, as Rhino makes one when a render material is first
// assigned. Objects and layers given a render material, by the file or by an edit, carry it, so the
// document finds them by that material.
int plainMaterialIndex(CRhinoDoc& doc, const CRhRdkMaterial& material);

}  // namespace rhinodocfile
