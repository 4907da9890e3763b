#pragma once

#include <map>
#include <memory>

#include "RhRdkContent.h"
#include "RhRdkTexture.h"

class CRhinoObject;

// A render material. The base class stands for any material the RDK only knows through its plain
// ON_Material (custom materials); the two subclasses are the basic and physically based ones.
//
// "Smells like" tests of the stand-in, on the plain values: glass is transparency >= 0.5 with an
// index of refraction below 2; gem is transparency >= 0.5 with an index of 2 or more; metal is
// reflectivity >= 0.7 (independent of the other two).
class CRhRdkMaterial : public CRhRdkContent {
 public:
  // RDK child-slot usages of textures.
  enum ChildSlotUsage : int {
    Diffuse = 1,
    Transparency = 2,
    Bump = 4,
    Environment = 8,
    PBR_BaseColor = 0x10,
    PBR_Subsurface = 0x20,
    PBR_SubsurfaceScattering = 0x40,
    PBR_SubsurfaceScatteringRadius = 0x80,
    PBR_Metallic = 0x100,
    PBR_Specular = 0x200,
    PBR_SpecularTint = 0x400,
    PBR_Roughness = 0x800,
    PBR_Anisotropic = 0x1000,
    PBR_AnisotropicRotation = 0x2000,
    PBR_Sheen = 0x4000,
    PBR_SheenTint = 0x8000,
    PBR_Clearcoat = 0x10000,
    PBR_ClearcoatRoughness = 0x20000,
    PBR_OpacityIor = 0x40000,
    PBR_OpacityRoughness = 0x80000,
    PBR_Emission = 0x100000,
    PBR_AmbientOcclusion = 0x200000,
    PBR_Smudge = 0x400000,
    PBR_Displacement = 0x800000,
    PBR_ClearcoatBump = 0x1000000,
    PBR_Alpha = 0x2000000
  };

#if NIMB_RHINO_VERSION >= 8
  // The plain form of the material with its textures (Rhino 8).
  ON_Material ToOnMaterial(int textureGeneration = 1, int simulatedTextureSize = -1,
                           const CRhinoObject* object = nullptr) const;
#else
  // The plain form of the material with its textures (Rhino 7's form of the same request).
  void SimulateMaterial(ON_Material& material, int textureGeneration = 1, int simulatedTextureSize = -1,
                        const CRhinoObject* object = nullptr) const;
#endif
  // The texture in a child slot, or null.
  const CRhRdkContent* GetTextureForUsage(int usage) const;
  // Channel information of a usage; false when the material keeps none for it.
  bool GetTextureChannelInfo(int usage, TextureChannelInfo& info) const;
  static ON_Texture::TYPE TextureTypeFromUsage(int usage);

  bool SmellsLikeGem() const;
  bool SmellsLikeGlass() const;
  bool SmellsLikeMetal() const;

  // An edit of a material in a document: change it between the two calls; EndChange tells the
  // document (CRhRdkDocument::OnMaterialChanged). False when the material is in no document.
  bool BeginChange() { return m_document != nullptr; }
  bool EndChange();

  // Stand-in: the plain form in both deliverables, for the host (the plug-in asks the SDK's form).
  ON_Material PlainFormForHost() const { return PlainForm(); }
  // Stand-in setters.
  void SetOnMaterial(const ON_Material& material) { m_plain = material; }
  // Set by the document that takes the material.
  void SetDocument(class CRhRdkDocument* document) { m_document = document; }
  void SetChildTexture(int usage, std::unique_ptr<CRhRdkContent> texture);
  void SetTextureChannelInfo(int usage, const TextureChannelInfo& info) { m_channels[usage] = info; }
  // Every child texture, for content lookup by id.
  std::vector<const CRhRdkContent*> ChildContents() const;

 protected:
  friend class CRhRdkDocument;  // keeps the document's plain material in step with edits
  // What both forms above answer; each kind of material adds its own values.
  virtual ON_Material PlainForm() const;
  ON_Material m_plain;

 private:
  std::map<int, std::unique_ptr<CRhRdkContent>> m_children;
  std::map<int, TextureChannelInfo> m_channels;
  class CRhRdkDocument* m_document = nullptr;
};

// The basic (Rhino "Custom") material.
class CRhRdkBasicMaterial : public CRhRdkMaterial {
 public:
  ON_Color m_diffuse{255, 255, 255};
  ON_Color m_emission{0, 0, 0};
  ON_Color m_transparencyColor{255, 255, 255};
  ON_Color m_reflectivityColor{255, 255, 255};
  double m_transparency = 0.0;
  double m_reflectivity = 0.0;
  double m_ior = 1.0;
  double m_glossiness = 0.0;  // reflection glossiness of the plain form

  ON_Color Diffuse() const { return m_diffuse; }
  ON_Color Emission() const { return m_emission; }
  ON_Color TransparencyColor() const { return m_transparencyColor; }
  ON_Color ReflectivityColor() const { return m_reflectivityColor; }
  double Transparency() const { return m_transparency; }
  double Reflectivity() const { return m_reflectivity; }
  double IOR() const { return m_ior; }


 protected:
  ON_Material PlainForm() const override;
};

// The physically based material: its plain form carries the physically based view.
class CRhRdkPhysicallyBasedMaterial : public CRhRdkMaterial {
 public:
  ON_PhysicallyBasedMaterial m_pbr;

 protected:
  ON_Material PlainForm() const override;
};
