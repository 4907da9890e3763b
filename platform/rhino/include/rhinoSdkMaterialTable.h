#pragma once

#include <vector>

#include "opennurbs.h"

class CRhinoMaterial : public ON_Material {};

// The document's plain materials. Index -1 and invalid indices answer the default material,
// whose render material id is nil (it stands for the default render material).
class CRhinoMaterialTable {
 public:
  int MaterialCount() const { return static_cast<int>(m_materials.size()); }
  const CRhinoMaterial& operator[](int index) const;
  const CRhinoMaterial& DefaultMaterial() const { return m_default; }
  // Stand-in: appends a material and answers its index.
  int AddMaterial(const ON_Material& material);
  CRhinoMaterial& DefaultMaterialForEditing() { return m_default; }

 private:
  std::vector<CRhinoMaterial> m_materials;
  CRhinoMaterial m_default;
};

// The document's texture mappings.
class CRhinoTextureMappingTable {
 public:
  int TextureMappingCount() const { return static_cast<int>(m_mappings.size()); }
  const ON_TextureMapping& operator[](int index) const { return m_mappings.at(index); }
  // Index of the mapping with that id, -1 when none (deleted ones count as none when asked).
  int FindTextureMapping(const ON_UUID& id, bool ignoreDeleted) const;
  // Stand-in: appends a mapping and answers its index.
  int AddTextureMapping(const ON_TextureMapping& mapping);

 private:
  std::vector<ON_TextureMapping> m_mappings;
};
