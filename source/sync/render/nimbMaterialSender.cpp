/*
 * Turns a material record into the renderer's property calls. sendMaterial resets and adds the
 * material under its materialId, writes the material-wide values, then passes each texture record
 * to sendMaterialTexture. That function picks the layout by slot: the diffuse slot has its own
 * property names, video and height carry only a file, and every other slot goes through
 * sendTextureProperties, whose names are built from the slot's suffix. File property names come
 * from kTextureSlots through texturePropertyNames, which also rejects any type outside the table.
 */
#include "nimbMaterialSender.h"

#include <fmt/format.h>

#include <map>
#include <stdexcept>

namespace {

// The suffix of a slot that carries the common set of texture properties.
std::wstring slotSuffix(TextureType type) {
  const TextureSlotInfo* slot = findTextureSlot(type);
  // Through sendMaterialTexture this never throws: texturePropertyNames rejects out-of-table
  // values first, and the three slots with an empty suffix take other branches.
  if (slot == nullptr || *slot->suffix == L'\0') throw std::out_of_range(fmt::format("No suffix for {}", type));
  return slot->suffix;
}

void setString(NimbSession s, const std::wstring& id, const wchar_t* name, const std::wstring& value) {
  NimbSetMaterialStringProperty(s, id.c_str(), name, value.c_str());
}
void setFloat(NimbSession s, const std::wstring& id, const wchar_t* name, float value) {
  NimbSetMaterialFloatProperty(s, id.c_str(), name, value);
}
void setInt(NimbSession s, const std::wstring& id, const wchar_t* name, int value) {
  NimbSetMaterialIntProperty(s, id.c_str(), name, value);
}

}  // namespace

const std::wstring& texturePropertyNames(TextureType type) {
  // The type-to-name map is built once from kTextureSlots; a duplicate type would keep its first
  // entry under emplace.
  static const std::map<TextureType, std::wstring> names = [] {
    std::map<TextureType, std::wstring> byType;
    for (const TextureSlotInfo& slot : kTextureSlots) byType.emplace(slot.type, slot.fileProperty);
    return byType;
  }();
  auto it = names.find(type);
  // Every send path calls this first, so an unknown type stops the texture before any of its
  // properties is written.
  if (it == names.end()) throw std::runtime_error(fmt::format("Invalid TextureType {}", type));
  return it->second;
}

void sendMaterial(NimbSession s, const NimbMaterialRecord& r) {
  const std::wstring id = r.materialId;
  NimbResetMaterial(s, id.c_str());
  NimbAddMaterial(s, id.c_str());
  NimbSetMaterialType(s, id.c_str(), r.type);
  setString(s, id, L"name", r.name);
  setString(s, id, L"Diffuse (Color)", r.diffuseColor);
  setFloat(s, id, L"Roughness Map (opacity)", r.roughness);
  setFloat(s, id, L"Specular", r.specular);
  setFloat(s, id, L"Metallic", r.metallic);
  setFloat(s, id, L"Normal Map (opacity)", r.normal);
  setFloat(s, id, L"AOIntensity", r.aoIntensity);
  setFloat(s, id, L"Opacity ", r.opacity);
  setFloat(s, id, L"Refraction", r.refraction);
  setInt(s, id, L"EmissiveSwitcher", r.emissiveSwitcher ? 1 : 0);
  setInt(s, id, L"Global_UV", r.globalUV ? 1 : 0);
  setFloat(s, id, L"Light", r.light);
  setString(s, id, L"Emissive Color", r.emissiveColor);
  setInt(s, id, L"UV_Repair", r.uvRepair ? 1 : 0);
  // Written as 1 for every material; the record has no field for it.
  setInt(s, id, L"MaintainUV", 1);
  setString(s, id, L"KeyForFurniture", r.keyForFurniture);
  for (const auto& texture : r.textures) {
    // Null entries are skipped.
    if (!texture) continue;
    NimbTextureRecord copy = *texture;
    // The copy forces localUV on, so every filled texture sends its full placement (e.g. repeat 1,
    // offset 0, rotation 0 for an identity placement) while the record itself stays unchanged.
    copy.localUV = true;
    sendMaterialTexture(s, r, id, copy);
  }
}

void sendMaterialTexture(NimbSession s, const NimbMaterialRecord&, const std::wstring& id, const NimbTextureRecord& t) {
  const std::wstring& display = texturePropertyNames(t.type);
  switch (t.type) {
    case TextureType::DiffuseTexture:
      // An unfilled diffuse slot clears the file property and sends nothing else.
      if (!t.filled) {
        setString(s, id, display.c_str(), L"");
        return;
      }
      setString(s, id, display.c_str(), t.filePath);
      setInt(s, id, L"IsInverted_D", t.inverted ? 1 : 0);
      setInt(s, id, L"Contrast_Tex", t.contrast);
      setInt(s, id, L"HueShift_Tex", t.hueShift);
      setInt(s, id, L"Saturation_Tex", t.saturation);
      setInt(s, id, L"Brightness_Tex", t.brightness);
      setInt(s, id, L"Local_UV_D", t.localUV ? 1 : 0);
      // From sendMaterial localUV is always true here, so the placement is always written on that
      // path.
      if (t.localUV) {
        setInt(s, id, L"UV_Repair_D", t.uvRepair ? 1 : 0);
        setFloat(s, id, L"Utiling_D", t.repeatU);
        setFloat(s, id, L"Vtiling_D", t.repeatV);
        setFloat(s, id, L"Xmove_D", t.offsetU);
        setFloat(s, id, L"Ymove_D", t.offsetV);
        setFloat(s, id, L"UVAngle_D", t.rotation);
      }
      return;
    case TextureType::VideoTexture:
    case TextureType::HeightTexture:
      // These slots send only a file, or empty text when unfilled, and no placement.
      setString(s, id, display.c_str(), t.filled ? t.filePath : std::wstring());
      return;
    default:
      sendTextureProperties(s, id, t);
  }
}

void sendTextureProperties(NimbSession s, const std::wstring& id, const NimbTextureRecord& t) {
  const std::wstring& display = texturePropertyNames(t.type);
  const std::wstring suffix = slotSuffix(t.type);
  // An unfilled slot clears its file property and writes nothing suffixed.
  if (!t.filled) {
    setString(s, id, display.c_str(), L"");
    return;
  }
  setString(s, id, display.c_str(), t.filePath);
  // Names follow the slot's suffix, e.g. the roughness slot "R" gives IsInverted_R, Local_UV_R and
  // Utiling_R.
  setInt(s, id, (L"IsInverted_" + suffix).c_str(), t.inverted ? 1 : 0);
  setInt(s, id, (L"Local_UV_" + suffix).c_str(), t.localUV ? 1 : 0);
  if (!t.localUV) return;
  setInt(s, id, (L"UV_Repair_" + suffix).c_str(), t.uvRepair ? 1 : 0);
  setFloat(s, id, (L"Utiling_" + suffix).c_str(), t.repeatU);
  setFloat(s, id, (L"Vtiling_" + suffix).c_str(), t.repeatV);
  setFloat(s, id, (L"Xmove_" + suffix).c_str(), t.offsetU);
  setFloat(s, id, (L"Ymove_" + suffix).c_str(), t.offsetV);
  setFloat(s, id, (L"UVAngle_" + suffix).c_str(), t.rotation);
}
