// The renderer's view of a material: a material record with up to one texture record per slot,
// and the helpers that fill them. Records are plain values owned by one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RhRdkHeaders.h"
#include "nimbFormatters.h"

// The renderer's texture slots.
enum class TextureType : int {
  DiffuseTexture = 0,
  SpecularTexture = 1,
  RoughnessTexture = 2,
  MetallicTexture = 3,
  NormalTexture = 4,
  AOTexture = 5,
  EmissiveTexture = 6,
  VideoTexture = 7,
  HeightTexture = 8,
  OpacityTexture = 9
};

// Everything per slot, in TextureType order: its name in logs, the renderer's property that
// carries the slot's file, and the suffix of its placement properties (empty: the slot has its
// own property set, or none).
struct TextureSlotInfo {
  TextureType type;
  const char* name;
  const wchar_t* fileProperty;
  const wchar_t* suffix;
};
inline constexpr TextureSlotInfo kTextureSlots[] = {
    {TextureType::DiffuseTexture, "DiffuseTexture", L"Diffuse Map", L""},
    {TextureType::SpecularTexture, "SpecularTexture", L"SpecularMap", L"S"},
    {TextureType::RoughnessTexture, "RoughnessTexture", L"Roughness Map", L"R"},
    {TextureType::MetallicTexture, "MetallicTexture", L"MetallicMap", L"M"},
    {TextureType::NormalTexture, "NormalTexture", L"Normal Map One", L"N"},
    {TextureType::AOTexture, "AOTexture", L"AOMap", L"A"},
    {TextureType::EmissiveTexture, "EmissiveTexture", L"EmissiveMask", L"EM"},
    {TextureType::VideoTexture, "VideoTexture", L"VideoTexture", L""},
    {TextureType::HeightTexture, "HeightTexture", L"Height Map", L""},
    {TextureType::OpacityTexture, "OpacityTexture", L"OpacityMap", L"T"}};

// The slot's entry; null for a value outside the enumeration.
const TextureSlotInfo* findTextureSlot(TextureType type);

// The slot's name in logs ("DiffuseTexture", ...); the number for a value outside the enumeration.
std::string formatTextureType(TextureType type);

// TextureType in log lines: the name through formatTextureType (spec "" or "s") or the number
// (spec "d"), as every enumeration of the logs prints.
template <>
struct fmt::formatter<TextureType> : NimbNameSpec {
  template <class FormatContext>
  auto format(TextureType type, FormatContext& ctx) const -> decltype(ctx.out()) {
    if (asNumber) return fmt::format_to(ctx.out(), "{}", static_cast<int>(type));
    return fmt::format_to(ctx.out(), "{}", formatTextureType(type));
  }
};

struct NimbTextureRecord {
  TextureType type = TextureType::DiffuseTexture;
  std::wstring filePath;
  float repeatU = 1.0f, repeatV = 1.0f;
  float offsetU = 0.0f, offsetV = 0.0f;
  float rotation = 0.0f;  // degrees
  bool inverted = false;
  bool uvRepair = false;
  bool localUV = false;   // the texture has its own tiling, offset or rotation
  bool filled = false;    // the record is complete
  bool useAlpha = false;  // the diffuse texture's alpha drives transparency
  int contrast = 0, hueShift = 0, saturation = 0, brightness = 0;
};

// The renderer's material types (NimbMaterialRecord::type).
inline constexpr int kMaterialTypeOpaque = 0;
inline constexpr int kMaterialTypeTransparent = 1;   // by the material's own transparency
inline constexpr int kMaterialTypeTextureAlpha = 6;  // by a transparency texture or the diffuse alpha

struct NimbMaterialRecord {
  std::wstring instanceIdText = L"Default material";
  std::wstring materialId = L"Default material";
  std::wstring name;
  std::wstring keyForFurniture;
  int type = kMaterialTypeOpaque;
  std::wstring diffuseColor = L"FFFFFF";
  bool emissiveSwitcher = false;
  std::wstring emissiveColor = L"000000";
  float light = 0.0f;
  float opacity = 1.0f;  // carries transparency: 0 opaque
  float roughness = 0.4f;
  float aoIntensity = 0.0f;
  float normal = 0.1f;
  float metallic = 0.0f;
  float specular = 0.3f;
  float refraction = 1.52f;
  bool globalUV = true;
  bool uvRepair = false;
  std::vector<std::unique_ptr<NimbTextureRecord>> textures;
};

std::unique_ptr<NimbMaterialRecord> makeDefaultMaterialRecord();
std::unique_ptr<NimbTextureRecord> makeTextureRecord(TextureType type);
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
// Every usage the conversion examines, in the order it examines them, with its slot and effect
// (per deliverable).
const std::vector<UsageSlot>& usageSlots();

// The record for an RDK child-slot usage; null for a usage without a slot.
std::unique_ptr<NimbTextureRecord> makeTextureRecordForUsage(int usage);
// What a texture of a usage changes in its material (amounts, type, diffuse colour).
void applyTextureUsage(int usage, const CRhRdkContent::TextureChannelInfo& info, NimbMaterialRecord& record);
// The RDK child-slot usages the conversion examines, in order.
const std::vector<int>& textureUsages();

// "#RRGGBB" of a colour. The Rhino 8 deliverable defines the float form (channels clamped to
// 0..255 after scaling, NaN counting as 0), the Rhino 7 deliverable the 8-bit form.
std::wstring colorToHex(const ON_4fColor& color);
std::wstring colorToHex(const ON_Color& color);
// The colour text of an 8-bit material colour, through the deliverable's colorToHex.
std::wstring colorText(const ON_Color& color);
// True when red, green and blue of the 8-bit colour add up to 0 (so do its float channels): an
// emission colour that is not black switches the material's emission on.
bool isBlackColor(const ON_Color& color);

struct TextureXformParts {
  ON_2dVector repeat;
  double rotation = 0.0;  // degrees
  ON_2dVector offset;
};
// Tiling, rotation and offset of a texture transform. A zero-length row gives rotation 0.
TextureXformParts decomposeTextureXform(const ON_Xform& m);
