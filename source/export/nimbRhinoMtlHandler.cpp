#include "nimbRhinoMtlHandler.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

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

// Whether the file begins as an image of a format the renderer reads: PNG, JPEG, BMP, TGA, TIFF,
// GIF, WebP, Radiance HDR, OpenEXR or DDS. A document from elsewhere may name any file as a
// texture, and a name's extension proves nothing: the first bytes decide. TGA has no signature,
// so its header must hold values that only a TGA header holds.
bool isTextureImage(const fs::path& file) {
  using namespace std::string_view_literals;
  unsigned char head[18] = {};
  std::ifstream in(file, std::ios::binary);
  in.read(reinterpret_cast<char*>(head), sizeof head);
  const std::size_t n = static_cast<std::size_t>(in.gcount());
  auto at = [&](std::size_t offset, std::string_view magic) {
    return n >= offset + magic.size() && std::memcmp(head + offset, magic.data(), magic.size()) == 0;
  };
  auto word = [&](std::size_t offset) { return static_cast<unsigned>(head[offset] | head[offset + 1] << 8); };
  auto dword = [&](std::size_t offset) { return word(offset) | word(offset + 2) << 16; };
  if (at(0, "\x89PNG\r\n\x1a\n"sv) || at(0, "\xFF\xD8\xFF"sv) || at(0, "GIF87a"sv) || at(0, "GIF89a"sv) ||
      at(0, "II*\0"sv) || at(0, "MM\0*"sv) || at(0, "#?RADIANCE"sv) || at(0, "#?RGBE"sv) || at(0, "v/1\x01"sv) ||
      (at(0, "RIFF"sv) && at(8, "WEBP"sv)) || (at(0, "DDS "sv) && n >= 8 && dword(4) == 124)) {
    return true;
  }
  if (n < sizeof head) return false;
  if (at(0, "BM"sv)) {
    const unsigned info = dword(14);  // the size of the header that follows names its version
    return dword(6) == 0 &&
           (info == 12 || info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124);
  }
  const unsigned colourMap = head[1], type = head[2], depth = head[16];
  const bool mapped = type == 1 || type == 9;
  return (colourMap == 1) == mapped && colourMap <= 1 &&
         (mapped || type == 2 || type == 3 || type == 10 || type == 11) && word(12) != 0 && word(14) != 0 &&
         (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32);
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
  const fs::path source(wideToUtf8(filePath));
  if (name.empty() || name == L"." || name == L"..") {
    // A folder's name, not a picture's: the user hears of it like of any picture left out.
    NIMB_LOG_WARN("Texture not copied, no file name: {}", source.string());
    failures.add(source.string());
    return;
  }
  std::error_code ec;
  // A document from elsewhere may name any file as a texture: only regular files are copied
  // (never a device, a pipe or a folder), and only images (never a file of the user's that the
  // document points at, to slip it into an archive the user shares).
  if (!fs::is_regular_file(fs::status(source, ec))) {
    NIMB_LOG_WARN("Texture not copied, not a readable file: {}", source.string());
    failures.add(source.string());
    return;
  }
  if (!isTextureImage(source)) {
    NIMB_LOG_WARN("Texture not copied, not an image: {}", source.string());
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
