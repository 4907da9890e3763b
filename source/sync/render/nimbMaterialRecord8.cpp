// Rhino 8: colour texts from float colours, and the 24 texture usages the conversion examines
// with what each one's texture does to the record.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "nimbMaterialRecord.h"

namespace {
using Usage = CRhRdkMaterial::ChildSlotUsage;
}  // namespace

const std::vector<UsageSlot>& usageSlots() {
  // Built once, on the first call. The row order is the order of examination that textureUsages
  // reports. Rows with std::nullopt are still examined but get no texture record. Transparency and
  // PBR_Alpha both fill the OpacityTexture slot. Only the Amount and Percent rows name a field;
  // Emission writes its amount to light unscaled.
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

std::wstring colorToHex(const ON_4fColor& c) {
  // E.g. 0.5 scales to 127.5, which lround takes to 128 ("80"); 1.2 gives 306 and then FF; -0.1
  // gives -25.5 and then 00.
  auto channel = [](float v) {
    double scaled = static_cast<double>(v) * 255.0;
    // Out-of-range physically based colours must still give two digits each: clamp below as well
    // as above, and give NaN the value 0.
    if (std::isnan(scaled)) return 0L;
    // The inner clamp keeps lround's argument small, so infinities and huge values never reach it
    // out of range; the outer clamp then maps the -1 and 256 ends onto 0 and 255.
    return std::clamp(std::lround(std::clamp(scaled, -1.0, 256.0)), 0L, 255L);
  };
  wchar_t text[8];
  // Each channel is at most FF, so "#" plus six digits plus the terminator fills the eight
  // characters exactly.
  std::swprintf(text, 8, L"#%02lX%02lX%02lX", channel(c.Red()), channel(c.Green()), channel(c.Blue()));
  return text;
}

// Widens the 8-bit colour so material colours and physically based colours share the float
// formatting above.
std::wstring colorText(const ON_Color& color) { return colorToHex(ON_4fColor(color)); }
