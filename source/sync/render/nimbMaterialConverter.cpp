/*
 * Converts an RDK render material into a NimbMaterialRecord and its texture records. nameRecord
 * runs first and ends the conversion for default materials. Otherwise one of three sources fills
 * the values: physically based values, a basic material's own values, or the material's plain
 * ON_Material form. Each texture usage then yields a record from an RDK texture or from the plain
 * material's texture, and the hooks supply its file path or mapping. readRdkTexture and
 * readOnTexture fill the path and placement for either kind.
 */
#include "nimbMaterialConverter.h"

#include <cmath>

#include "nimbRhRenderBuilder.h"
#include "nimbTextureLocator.h"

namespace {

// Each slash becomes one fixed other character, so the name, the material id and the furniture key
// built from it hold no slash.
std::wstring replaceSlashes(std::wstring name) {
  for (wchar_t& c : name) {
    if (c == L'/') c = static_cast<wchar_t>(64);
  }
  return name;
}

// Any repeat other than 1 by 1, any rotation or any offset counts as placed; parts of an identity
// transform answer false.
bool isPlaced(const TextureXformParts& parts) {
  return parts.repeat != ON_2dVector(1.0, 1.0) || parts.rotation != 0.0 || parts.offset != ON_2dVector::ZeroVector;
}

// The rotation and the V offset change sign on the way in; for example, a rotation of 0.5 is
// stored as -0.5, while repeat and the U offset pass unchanged.
void writePlacement(const TextureXformParts& parts, NimbTextureRecord& record) {
  record.repeatU = static_cast<float>(parts.repeat.x);
  record.repeatV = static_cast<float>(parts.repeat.y);
  record.rotation = static_cast<float>(-parts.rotation);
  record.offsetU = static_cast<float>(parts.offset.x);
  record.offsetV = static_cast<float>(-parts.offset.y);
}

// Name, ids and key; true when the material is a default one, whose conversion ends there.
bool nameRecord(const CRhRdkMaterial& m, NimbMaterialRecord& r, const MaterialConversionHooks& hooks) {
  const std::wstring name = replaceSlashes(m.InstanceName().str());
  const std::wstring idText = CRhRdkUuid(m.InstanceId()).String(36).str();
  // For example, the name "Oak" with id text starting "1a2b" gives "Oak_1a2b"; empty id text
  // leaves the bare name.
  r.materialId = idText.empty() ? name : name + L"_" + idText.substr(0, 4);
  r.instanceIdText = idText;
  // A default material still keeps the materialId and instanceIdText set above, but gets the fixed
  // name and key.
  if (m.InstanceId() == uuidDefaultMaterialInstance || hooks.isDefaultMaterial(m)) {
    r.name = L"DefaultMaterial";
    r.keyForFurniture = L"_0000";
    return true;
  }
  r.name = name;
  r.keyForFurniture = r.materialId;
  return false;
}

void convertBasic(const CRhRdkBasicMaterial& b, const ON_Material& on, NimbMaterialRecord& r) {
  r.diffuseColor = colorText(b.Diffuse());
  r.emissiveColor = colorText(b.Emission());
  r.emissiveSwitcher = !isBlackColor(b.Emission());
  r.light = 10.0f;
  r.opacity = static_cast<float>(b.Transparency());
  // Only transparency beyond the tolerance changes the type; otherwise r.type stays as the caller
  // left it.
  if (std::fabs(r.opacity) > ON_ZERO_TOLERANCE) r.type = kMaterialTypeTransparent;
  r.specular = static_cast<float>(b.Reflectivity());
  r.refraction = static_cast<float>(b.IOR());
  r.roughness = static_cast<float>(on.m_reflection_glossiness);
  // Gem and glass take the transparency colour and metal the reflectivity colour; either case
  // replaces the reflectivity read above with a specular of 0.5.
  if (b.SmellsLikeGem() || b.SmellsLikeGlass()) {
    r.diffuseColor = colorText(b.TransparencyColor());
    r.specular = 0.5f;
  } else if (b.SmellsLikeMetal()) {
    r.diffuseColor = colorText(b.ReflectivityColor());
    r.metallic = 1.0f;
    r.specular = 0.5f;
  }
}

void convertPlain(const CRhRdkMaterial& m, const ON_Material& on, NimbMaterialRecord& r) {
  r.opacity = 0.0f;
  // Opacity stays 0 unless the transparency exceeds 1e-4 in magnitude.
  if (std::fabs(on.m_transparency) > 1e-4) {
    r.opacity = static_cast<float>(on.m_transparency);
    r.type = kMaterialTypeTransparent;
  }
  r.diffuseColor = colorText(on.Diffuse());
  r.emissiveColor = colorText(on.Emission());
  r.emissiveSwitcher = !isBlackColor(on.Emission());
  r.light = 10.0f;
  r.roughness = static_cast<float>(on.m_reflection_glossiness);
  r.specular = static_cast<float>(on.Reflectivity());
  // The ordinary index of refraction: the Fresnel one only shapes reflections.
  r.refraction = static_cast<float>(on.m_index_of_refraction);
  if (m.SmellsLikeGem() || m.SmellsLikeGlass()) {
    r.diffuseColor = colorText(on.m_transparent);
    r.specular = 0.5f;
  } else if (m.SmellsLikeMetal()) {
    r.diffuseColor = colorText(on.m_reflection);
    r.metallic = 1.0f;
    r.specular = 0.5f;
  }
}

// The texture record of one usage, or null when the usage has no slot or nothing serves it.
std::unique_ptr<NimbTextureRecord> convertTextureSlot(const CRhRdkMaterial& m, const ON_Material& on, int usage,
                                                      NimbMaterialRecord& r, MaterialConversionHooks& hooks) {
  CRhRdkContent::TextureChannelInfo info;
  // A channel whose info is read and is off yields nothing; when no info is read, the slot is
  // still tried.
  if (m.GetTextureChannelInfo(usage, info) && !info.m_bOn) return nullptr;
  // An RDK texture on the usage takes precedence over the plain material's texture of the matching
  // type.
  if (const auto* t = dynamic_cast<const CRhRdkTexture*>(m.GetTextureForUsage(usage))) {
    auto rec = makeTextureRecordForUsage(usage);
    if (!rec) return nullptr;
    // The usage is applied to the material only once a record exists, so a usage without a record
    // kind leaves r untouched.
    applyTextureUsage(usage, info, r);
    if (usage == CRhRdkMaterial::Diffuse) {
      if (const CRhRdkContentField* f = t->Fields().FindField(L"use-alpha-channel"))
        rec->useAlpha = f->Value().AsBool();
    }
    hooks.textureFilePath(*t, *rec);
    return rec;
  }
  const int k = on.FindTexture(nullptr, CRhRdkMaterial::TextureTypeFromUsage(usage), -1);
  if (k < 0) return nullptr;
  const ON_Texture& x = on.m_textures[k];
  // A plain texture that is switched off is skipped, just as a channel that is off is skipped.
  if (!x.m_bOn) return nullptr;
  auto rec = makeTextureRecordForUsage(usage);
  if (!rec) return nullptr;
  applyTextureUsage(usage, info, r);
  hooks.textureMapping(x, *rec);
  if (usage == CRhRdkMaterial::Diffuse) rec->useAlpha = on.UseDiffuseTextureAlphaForObjectTransparencyTexture();
  return rec;
}

}  // namespace

bool MaterialConversionHooks::isDefaultMaterial(const CRhRdkMaterial&) const { return false; }

void convertRenderMaterial(const CRhRdkMaterial& m, NimbMaterialRecord& r, MaterialConversionHooks& hooks) {
  if (nameRecord(m, r, hooks)) return;
  const ON_Material on = plainMaterial(m);
  // The empty branch keeps the gem, glass and metal overrides away from physically based values.
  if (convertPhysicallyBased(on, r)) {
    // Physically based values are complete; the gem, glass and metal rules do not apply.
  } else if (const auto* b = dynamic_cast<const CRhRdkBasicMaterial*>(&m)) {
    convertBasic(*b, on, r);
  } else {
    convertPlain(m, on, r);
  }
  for (int usage : textureUsages()) {
    if (auto rec = convertTextureSlot(m, on, usage, r, hooks)) {
      rec->filled = true;
      r.textures.push_back(std::move(rec));
    }
  }
  // The first diffuse texture using alpha switches the type to texture alpha, which replaces a
  // transparent type set earlier.
  for (const auto& t : r.textures) {
    if (t->type == TextureType::DiffuseTexture && t->useAlpha) {
      r.type = kMaterialTypeTextureAlpha;
      break;
    }
  }
}

void readRdkTexture(const CRhRdkTexture& texture, CRhinoDoc* document, NimbTextureRecord& record) {
  CRhRdkSimulatedTexture simulated = makeSimulatedTexture(document);
  texture.SimulateTexture(simulated, 1, -1, nullptr);
  record.filePath = locateTextureFile(simulated.Filename(), document);
  const TextureXformParts parts = decomposeTextureXform(simulated.LocalMappingTransform());
  // localUV is set only for a non-identity placement, but an RDK texture writes its placement
  // fields in every case.
  record.localUV = isPlaced(parts);
  writePlacement(parts, record);
  record.uvRepair = false;
}

void readOnTexture(const ON_Texture& texture, CRhinoDoc* document, NimbTextureRecord& record) {
  record.filePath = locateTextureFile(texture.m_image_file_reference.FullPath(), document);
  const TextureXformParts parts = decomposeTextureXform(texture.m_uvw);
  record.localUV = isPlaced(parts);
  // An unplaced texture leaves the record's placement fields as they were.
  if (record.localUV) writePlacement(parts, record);
}
