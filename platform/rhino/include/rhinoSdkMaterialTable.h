#pragma once

#include <vector>

#include "opennurbs.h"

class CRhinoDoc;

// A material of the table; knows its index (-1 for the default material).
class CRhinoMaterial : public ON_Material {
 public:
  int Index() const { return m_index; }
  void SetIndex(int index) { m_index = index; }

 private:
  int m_index = -1;
};

// The document's plain materials. Index -1 and invalid indices answer the default material,
// whose render material id is nil (it stands for the default render material).
class CRhinoMaterialTable {
 public:
  // The document the table belongs to.
  CRhinoDoc& Document() const { return *m_doc; }
  // Stand-in: set by the document that holds the table.
  void AttachDocument(CRhinoDoc* doc) { m_doc = doc; }
  int MaterialCount() const { return static_cast<int>(m_materials.size()); }
  const CRhinoMaterial& operator[](int index) const;
  const CRhinoMaterial& DefaultMaterial() const { return m_default; }
  // Stand-in: appends a material and answers its index.
  int AddMaterial(const ON_Material& material);
  CRhinoMaterial& DefaultMaterialForEditing() { return m_default; }
  // Replaces the material at the index (keeping the index) and raises the modified event.
  bool ModifyMaterial(const ON_Material& material, int index);

 private:
  CRhinoDoc* m_doc = nullptr;
  std::vector<CRhinoMaterial> m_materials;
  CRhinoMaterial m_default;
};

// The document's texture mappings.
class CRhinoTextureMappingTable {
 public:
  // The document the table belongs to.
  CRhinoDoc& Document() const { return *m_doc; }
  // Stand-in: set by the document that holds the table.
  void AttachDocument(CRhinoDoc* doc) { m_doc = doc; }
  int TextureMappingCount() const { return static_cast<int>(m_mappings.size()); }
  const ON_TextureMapping& operator[](int index) const { return m_mappings.at(index); }
  // Index of the mapping with that id, -1 when none (deleted ones count as none when asked).
  int FindTextureMapping(const ON_UUID& id, bool ignoreDeleted) const;
  // Stand-in: appends a mapping and answers its index.
  int AddTextureMapping(const ON_TextureMapping& mapping);
  // Replaces the mapping at the index (keeping its id) and raises the modified event.
  bool ModifyTextureMapping(const ON_TextureMapping& mapping, int index);

 private:
  CRhinoDoc* m_doc = nullptr;
  std::vector<ON_TextureMapping> m_mappings;
};
