// Rhino 7: colour texts from 8-bit colours, and the four texture usages the conversion examines:
// diffuse, transparency and bump have a slot, the environment has none. A bump texture leaves the
// record's Normal value as the material gave it.
#include <cstdio>

#include "nimbMaterialRecord.h"

const std::vector<UsageSlot>& usageSlots() {
  using Usage = CRhRdkMaterial::ChildSlotUsage;
  static const std::vector<UsageSlot> slots = {
      {Usage::Diffuse, TextureType::DiffuseTexture, UsageEffect::WhiteDiffuse},
      {Usage::Transparency, TextureType::OpacityTexture, UsageEffect::TextureAlpha},
      {Usage::Bump, TextureType::NormalTexture},
      {Usage::Environment, std::nullopt},
  };
  return slots;
}

std::wstring colorToHex(const ON_Color& c) {
  wchar_t text[8];
  std::swprintf(text, 8, L"#%02X%02X%02X", static_cast<unsigned>(c.Red()), static_cast<unsigned>(c.Green()),
                static_cast<unsigned>(c.Blue()));
  return text;
}

std::wstring colorText(const ON_Color& color) { return colorToHex(color); }
