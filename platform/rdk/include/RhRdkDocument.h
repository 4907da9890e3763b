#pragma once

#include <memory>
#include <vector>

#include "RhRdkMaterial.h"

class CRhinoDoc;
class CRhinoInstanceObject;

// The instance id of the document's default material.
extern const ON_UUID uuidDefaultMaterialInstance;

// The render contents of one document: its materials in list order and its default material.
// Filled on the user-interface thread; reads are thread-safe afterwards.
class CRhRdkDocument {
 public:
  // The RDK document of a Rhino document (made on first use, with a white basic default material
  // named "Default" whose id is uuidDefaultMaterialInstance).
  static CRhRdkDocument& Get(const CRhinoDoc& doc);

  int MaterialCount() const { return static_cast<int>(m_materials.size()); }
  const CRhRdkMaterial* MaterialAt(int index) const {
    return index >= 0 && index < MaterialCount() ? m_materials[index].get() : nullptr;
  }
  // The document's default material, or null when the document has none.
  const CRhRdkMaterial* DefaultMaterial() const { return m_default.get(); }
  // A material, the default material or a child texture with that id; null when none.
  const CRhRdkContent* FindContentInstance(const ON_UUID& id) const;

  // Stand-in setters.
  CRhRdkMaterial* AddMaterial(std::unique_ptr<CRhRdkMaterial> material);
  // A material of the document to edit between its BeginChange and EndChange; null when none.
  CRhRdkMaterial* MaterialForEditing(const ON_UUID& id);
  // What EndChange of a material runs: the document's plain material that stands for the render
  // material (made when the document has none yet) takes its new plain form, which raises the
  // material table's modified event, as Rhino does when a render material changes.
  void OnMaterialChanged(const CRhRdkMaterial& material);
  // Replaces the default material; null leaves the document without one.
  void SetDefaultMaterial(std::unique_ptr<CRhRdkMaterial> material) {
    if (material) material->SetDocument(this);
    m_default = std::move(material);
  }

 private:
  std::vector<std::unique_ptr<CRhRdkMaterial>> m_materials;
  std::unique_ptr<CRhRdkMaterial> m_default;
  unsigned int m_rhinoDocSerial = 0;
};

const CRhRdkContent* RhRdkFindContentInstance(const CRhinoDoc* doc, const ON_UUID& id);
// The render material a plain material stands for: its own id, or the default material's id.
ON_UUID RhRdkMaterialInstanceId(const CRhinoDoc& doc, const ON_Material& material);
// Rhino's file search: the file with path's name in the search folders the host set (rdkhost).
bool RhRdkFindFile(unsigned int docSerialNumber, const wchar_t* path, ON_wString& found);

// The block references an object is nested in, outermost first.
class CRhRdkObjectAncestry {
 public:
  CRhRdkObjectAncestry() = default;
  explicit CRhRdkObjectAncestry(const ON_SimpleArray<const CRhinoInstanceObject*>& references)
      : m_references(references) {}
  int Count() const { return m_references.Count(); }
  const CRhinoInstanceObject* At(int i) const { return m_references[i]; }

 private:
  ON_SimpleArray<const CRhinoInstanceObject*> m_references;
};
