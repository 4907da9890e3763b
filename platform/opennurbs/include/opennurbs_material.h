#pragma once

#include <memory>

#include "opennurbs_array.h"
#include "opennurbs_color.h"
#include "opennurbs_object.h"
#include "opennurbs_string.h"
#include "opennurbs_uuid.h"
#include "opennurbs_xform.h"

// Where a file is: the full path as stored in the model.
class ON_FileReference {
 public:
  ON_FileReference() = default;
  explicit ON_FileReference(const wchar_t* fullPath) : m_fullPath(fullPath) {}
  const ON_wString& FullPath() const { return m_fullPath; }
  void SetFullPath(const wchar_t* path) { m_fullPath = ON_wString(path); }

 private:
  ON_wString m_fullPath;
};

// A texture of a plain material.
class ON_Texture : public ON_Object {
 public:
  enum class TYPE : unsigned int {
    no_texture_type = 0,
    bitmap_texture = 1,  // diffuse
    bump_texture = 2,
    transparency_texture = 3,
    opacity_texture = 3,
    emap_texture = 86,
    pbr_base_color_texture = 1,
    pbr_subsurface_texture = 10,
    pbr_subsurface_scattering_texture = 11,
    pbr_subsurface_scattering_radius_texture = 12,
    pbr_metallic_texture = 13,
    pbr_specular_texture = 14,
    pbr_specular_tint_texture = 15,
    pbr_roughness_texture = 16,
    pbr_anisotropic_texture = 17,
    pbr_anisotropic_rotation_texture = 18,
    pbr_sheen_texture = 19,
    pbr_sheen_tint_texture = 20,
    pbr_clearcoat_texture = 21,
    pbr_clearcoat_roughness_texture = 22,
    pbr_opacity_ior_texture = 23,
    pbr_opacity_roughness_texture = 24,
    pbr_emission_texture = 25,
    pbr_ambient_occlusion_texture = 26,
    pbr_displacement_texture = 28,
    pbr_clearcoat_bump_texture = 29,
    pbr_alpha_texture = 30
  };

  TYPE m_type = TYPE::bitmap_texture;
  bool m_bOn = true;
  ON_FileReference m_image_file_reference;
  ON_Xform m_uvw;  // texture coordinate transform (tiling, offset, rotation)
  int m_mapping_channel_id = 1;
};

// The physically based view of a material.
class ON_PhysicallyBasedMaterial {
 public:
  ON_4fColor m_baseColor{1, 1, 1, 1};
  ON_4fColor m_emission{0, 0, 0, 1};
  double m_opacity = 1.0;
  double m_roughness = 0.5;
  double m_metallic = 0.0;
  double m_specular = 0.5;
  double m_opacityIOR = 1.52;

  ON_4fColor BaseColor() const { return m_baseColor; }
  ON_4fColor Emission() const { return m_emission; }
  double Opacity() const { return m_opacity; }
  double Roughness() const { return m_roughness; }
  double Metallic() const { return m_metallic; }
  double Specular() const { return m_specular; }
  double OpacityIOR() const { return m_opacityIOR; }
};

// A material of the document's material table, or the plain form of a render material.
class ON_Material : public ON_Object {
 public:
  ON_Color m_diffuse{128, 128, 128};
  ON_Color m_emission{0, 0, 0};
  ON_Color m_transparent{128, 128, 128};
  ON_Color m_reflection{255, 255, 255};
  double m_reflectivity = 0.0;
  double m_transparency = 0.0;  // 0 opaque, 1 clear
  double m_reflection_glossiness = 0.0;
  double m_index_of_refraction = 1.0;
  double m_fresnel_index_of_refraction = 1.56;
  ON_ObjectArray<ON_Texture> m_textures;

  ON_Material() = default;
  ON_Material(const ON_Material& o);
  ON_Material& operator=(const ON_Material& o);

  const ON_wString& Name() const { return m_name; }
  void SetName(const wchar_t* name) { m_name = ON_wString(name); }
  ON_Color Diffuse() const { return m_diffuse; }
  ON_Color Emission() const { return m_emission; }
  double Reflectivity() const { return m_reflectivity; }

  // The id of the render material this material stands for; nil for none.
  ON_UUID RdkMaterialInstanceId() const { return m_rdkId; }
  void SetRdkMaterialInstanceId(const ON_UUID& id) { m_rdkId = id; }

  // Index of the first texture at or after i0 + 1 whose type matches (and whose file matches when
  // a name is given); -1 when none.
  int FindTexture(const wchar_t* fileName, ON_Texture::TYPE type, int i0 = -1) const;
  bool UseDiffuseTextureAlphaForObjectTransparencyTexture() const { return m_useDiffuseAlpha; }
  void SetUseDiffuseTextureAlphaForObjectTransparencyTexture(bool b) { m_useDiffuseAlpha = b; }

  // The physically based view, or null when the material is not physically based.
  // Out of line, as in the library, so that a module's imports show whether it asks.
  std::shared_ptr<ON_PhysicallyBasedMaterial> PhysicallyBased() const;
  void ToPhysicallyBased() {
    if (!m_pbr) m_pbr = std::make_shared<ON_PhysicallyBasedMaterial>();
  }

 private:
  ON_wString m_name;
  ON_UUID m_rdkId = ON_nil_uuid;
  bool m_useDiffuseAlpha = false;
  std::shared_ptr<ON_PhysicallyBasedMaterial> m_pbr;  // deep-copied with the material
};
