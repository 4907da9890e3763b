#include "nimbRhinoMtlHandler.h"

#include <filesystem>

#include "nimbLog.h"
#include "nimbMaterialSender.h"
#include "textConvert.h"

namespace fs = std::filesystem;

namespace {
const std::wstring& fallbackMaterialId() {
  static const std::wstring id = L"_0000";
  return id;
}

// The text after the last slash or backslash: a texture stored with a Windows path names its file
// the same way here.
std::wstring lastPathComponent(const std::wstring& path) {
  auto slash = path.find_last_of(L"/\\");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
}  // namespace

void NimbRhinoMtlHandler::addMaterial(const CRhRdkMaterial& material) {
  const ON_UUID id = material.InstanceId();
  if (addedMaterials.count(id) != 0) return;
  auto record = makeDefaultMaterialRecord();
  convertMaterial(material, *record);
  sendMaterial(exporter->session, *record);
  materialRecords[id] = std::move(record);
  addedMaterials.insert(id);
}

void NimbRhinoMtlHandler::convertMaterial(const CRhRdkMaterial& material, NimbMaterialRecord& record) {
  convertRenderMaterial(material, record, *this);
}

void NimbRhinoMtlHandler::textureFilePath(const CRhRdkTexture& texture, NimbTextureRecord& record) {
  readRdkTexture(texture, exporter->document, record);
}

void NimbRhinoMtlHandler::textureMapping(const ON_Texture& texture, NimbTextureRecord& record) {
  readOnTexture(texture, exporter->document, record);
}

std::wstring_view NimbRhinoMtlHandler::getRdkMtlId(const CRhRdkMaterial* material) {
  if (material == nullptr) return fallbackMaterialId();
  auto found = materialRecords.find(material->InstanceId());
  if (found != materialRecords.end()) return found->second->materialId;
  NIMB_LOG_WARN("Missing Material: {}", wideToUtf8(material->InstanceName().str()));
  return fallbackMaterialId();
}

void NimbRhinoMtlHandlerCollectTexture::textureFilePath(const CRhRdkTexture& texture, NimbTextureRecord& record) {
  NimbRhinoMtlHandler::textureFilePath(texture, record);
  collectTextureImage(record.filePath);
}

void NimbRhinoMtlHandlerCollectTexture::textureMapping(const ON_Texture& texture, NimbTextureRecord& record) {
  NimbRhinoMtlHandler::textureMapping(texture, record);
  collectTextureImage(record.filePath);
}

void NimbRhinoMtlHandlerCollectTexture::collectTextureImage(const std::wstring& filePath) {
  if (texturesDir.empty() || filePath.empty()) return;
  // The name is the source's last component only, so the copy always lands in the folder.
  const std::wstring name = lastPathComponent(filePath);
  if (name.empty() || name == L"." || name == L"..") return;
  const fs::path source(wideToUtf8(filePath));
  std::error_code ec;
  // A document from elsewhere may name any file as a texture: only regular files are copied
  // (never a device, a pipe or a folder).
  if (!fs::is_regular_file(fs::status(source, ec))) {
    NIMB_LOG_WARN("Texture not copied, not a readable file: {}", source.string());
    failures.add(source.string());
    return;
  }
  const fs::path folder(wideToUtf8(texturesDir));
  fs::file_status folderStatus = fs::status(folder, ec);
  if (ec || !fs::exists(folderStatus)) {
    ec.clear();
    fs::create_directories(folder, ec);
    if (ec) {
      NIMB_LOG_WARN("{} {}", ec.value(), ec.message());
      failures.add(source.string());
      return;
    }
  }
  const fs::path target = folder / fs::path(wideToUtf8(name));
  if (fs::exists(fs::symlink_status(target, ec))) {
    // Textures of different folders may share a name; the first one stays.
    return;
  }
  // The source can still vanish or turn unreadable after the check above, or the disk fill up
  // half way: the archive then goes without the picture, never with a piece of it.
  fs::copy_file(source, target, fs::copy_options::none, ec);
  if (ec) {
    NIMB_LOG_WARN("Texture {} not copied: {}", source.string(), ec.message());
    std::error_code ignored;
    if (ec != std::errc::file_exists) fs::remove(target, ignored);
    failures.add(source.string());
  }
}
