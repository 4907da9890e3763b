// Sends a material record to the renderer: the material's own properties in a fixed order, then
// each texture with the properties of its slot. Runs on the caller's thread; several threads may
// send different materials into one session at once.
#pragma once

#include <string>

#include "NimbPlugin.h"
#include "nimbMaterialRecord.h"

void sendMaterial(NimbSession session, const NimbMaterialRecord& record);
void sendMaterialTexture(NimbSession session, const NimbMaterialRecord& record, const std::wstring& materialId,
                         const NimbTextureRecord& texture);
// Slots 1 to 6 and 9: the file under the slot's display name and the suffixed properties.
void sendTextureProperties(NimbSession session, const std::wstring& materialId, const NimbTextureRecord& texture);
// The slot's display name (the property carrying the file path). Throws std::runtime_error
// "Invalid TextureType {}" for a type outside the slot table.
const std::wstring& texturePropertyNames(TextureType type);
