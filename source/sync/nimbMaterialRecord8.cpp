// Rhino 8: colour texts from float colours, and the 24 texture usages the conversion examines
// with what each one's texture does to the record.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "nimbMaterialRecord.h"

namespace {

using Usage = CRhRdkMaterial::ChildSlotUsage;

// What the texture of a usage changes in its material.
enum class UsageEffect {
  None,
  WhiteDiffuse,  // the texture carries the colour: the diffuse colour becomes white
  TextureAlpha,  // the texture carries transparency: type kMaterialTypeTextureAlpha
  Amount,        // the channel amount as it is
  Percent,       // the channel amount as a fraction (percent times 0.01 in single precision)
};

struct UsageSlot {
  int usage;
  std::optional<TextureType> type;  // none: the renderer has no slot for it
  UsageEffect effect = UsageEffect::None;
  float NimbMaterialRecord::*amount = nullptr;  // the field an Amount or Percent effect writes
};

// Every usage the conversion examines, in the order it examines them; 0x10 (PBR base colour) and
// 0x400000 (smudge) are not examined.
const std::vector<UsageSlot>& usageSlots() {
  static const std::vector<UsageSlot> slots = {
      {Usage::Diffuse, TextureType::DiffuseTexture, UsageEffect::WhiteDiffuse},
      {Usage::Transparency, TextureType::OpacityTexture, UsageEffect::TextureAlpha},
      {Usage::Bump, TextureType::NormalTexture, UsageEffect::Percent, &NimbMaterialRecord::normal},
      {Usage::Environment, std::nullopt},
      {Usage::PBR_Subsurface, std::nullopt},
      {Usage::PBR_SubsurfaceScattering, std::nullopt},
      {Usage::PBR_SubsurfaceScatteringRadius, std::nullopt},
      {Usage::PBR_Metallic, TextureType::MetallicTexture, UsageEffect::Percent, &NimbMaterialRecord::metallic},
      {Usage::PBR_Specular, TextureType::SpecularTexture, UsageEffect::Percent, &NimbMaterialRecord::specular},
      {Usage::PBR_SpecularTint, std::nullopt},
      {Usage::PBR_Roughness, TextureType::RoughnessTexture, UsageEffect::Percent, &NimbMaterialRecord::roughness},
      {Usage::PBR_Anisotropic, std::nullopt},
      {Usage::PBR_AnisotropicRotation, std::nullopt},
      {Usage::PBR_Sheen, std::nullopt},
      {Usage::PBR_SheenTint, std::nullopt},
      {Usage::PBR_Clearcoat, std::nullopt},
      {Usage::PBR_ClearcoatRoughness, std::nullopt},
      {Usage::PBR_OpacityIor, std::nullopt},
      {Usage::PBR_OpacityRoughness, std::nullopt},
      {Usage::PBR_Emission, TextureType::EmissiveTexture, UsageEffect::Amount, &NimbMaterialRecord::light},
      {Usage::PBR_AmbientOcclusion, TextureType::AOTexture, UsageEffect::Percent, &NimbMaterialRecord::aoIntensity},
      {Usage::PBR_Displacement, std::nullopt},
      {Usage::PBR_ClearcoatBump, std::nullopt},
      {Usage::PBR_Alpha, TextureType::OpacityTexture, UsageEffect::TextureAlpha},
  };
  return slots;
}

const UsageSlot* findUsageSlot(int usage) {
  const auto& slots = usageSlots();
  auto found = std::find_if(slots.begin(), slots.end(), [usage](const UsageSlot& s) { return s.usage == usage; });
  return found == slots.end() ? nullptr : &*found;
}

}  // namespace

std::wstring colorToHex(const ON_4fColor& c) {
  auto channel = [](float v) {
    double scaled = static_cast<double>(v) * 255.0;
    // Out-of-range physically based colours must still give two digits each: clamp below as well
    // as above, and give NaN the value 0.
    if (std::isnan(scaled)) return 0L;
    return std::clamp(std::lround(std::clamp(scaled, -1.0, 256.0)), 0L, 255L);
  };
  wchar_t text[8];
  std::swprintf(text, 8, L"#%02lX%02lX%02lX", channel(c.Red()), channel(c.Green()), channel(c.Blue()));
  return text;
}

const std::vector<int>& textureUsages() {
  static const std::vector<int> usages = [] {
    std::vector<int> list;
    for (const UsageSlot& slot : usageSlots()) list.push_back(slot.usage);
    return list;
  }();
  return usages;
}

std::unique_ptr<NimbTextureRecord> makeTextureRecordForUsage(int usage) {
  const UsageSlot* slot = findUsageSlot(usage);
  if (slot == nullptr || !slot->type) return nullptr;
  return makeTextureRecord(*slot->type);
}

void applyTextureUsage(int usage, const CRhRdkContent::TextureChannelInfo& info, NimbMaterialRecord& r) {
  const UsageSlot* slot = findUsageSlot(usage);
  if (slot == nullptr) return;
  const double a = info.m_dAmount;
  const double f = 0.01f;  // single precision, as the renderer's own exporter computes it
  switch (slot->effect) {
    case UsageEffect::WhiteDiffuse:
      r.diffuseColor = L"#FFFFFF";
      break;
    case UsageEffect::TextureAlpha:
      r.type = kMaterialTypeTextureAlpha;
      break;
    case UsageEffect::Amount:
      r.*(slot->amount) = static_cast<float>(a);
      break;
    case UsageEffect::Percent:
      r.*(slot->amount) = static_cast<float>(a * f);
      break;
    case UsageEffect::None:
      break;
  }
}
