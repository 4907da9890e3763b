// The material handler of a unit exporter: converts each render material once per session with
// the conversion live sync uses, sends it into the session and names it for the meshes; the
// collecting variant copies the texture images a material uses into the unit's "textures" folder.
//
// Thread contract: used by one task at a time (its exporter's).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "nimbMaterialConverter.h"
#include "nimbMaterialRecord.h"
#include "nimbRhinoObjectHandler.h"

class NimbRhinoMtlHandler : public NimbRhinoExportHandler, public MaterialConversionHooks {
 public:
  using NimbRhinoExportHandler::NimbRhinoExportHandler;

  // Converts and sends the material unless this session has it already.
  virtual void addMaterial(const CRhRdkMaterial& material);
  virtual void convertMaterial(const CRhRdkMaterial& material, NimbMaterialRecord& record);
  // Where the live conversion reads a texture slot's file and mapping.
  void textureFilePath(const CRhRdkTexture& texture, NimbTextureRecord& record) override;
  void textureMapping(const ON_Texture& texture, NimbTextureRecord& record) override;
  // The material's id text; "_0000" for null, or (with a warning) for a material never added.
  std::wstring_view getRdkMtlId(const CRhRdkMaterial* material);

 private:
  std::set<ON_UUID, NimbUuidLess> addedMaterials;
  std::map<ON_UUID, std::unique_ptr<NimbMaterialRecord>, NimbUuidLess> materialRecords;
};

class NimbRhinoMtlHandlerCollectTexture : public NimbRhinoMtlHandler {
 public:
  // `failures` hears of every texture that could not be copied.
  NimbRhinoMtlHandlerCollectTexture(NimbExporterSub* owner, std::wstring texturesFolder, TextureCopyFailures& failures)
      : NimbRhinoMtlHandler(owner), texturesDir(std::move(texturesFolder)), failures(failures) {}

  void textureFilePath(const CRhRdkTexture& texture, NimbTextureRecord& record) override;
  void textureMapping(const ON_Texture& texture, NimbTextureRecord& record) override;

  // Copies a regular file whose content is an image into the textures folder under its last path
  // component, never replacing a file already there; any other file named is reported to
  // `failures` (an empty path names no texture and is skipped).
  void collectTextureImage(const std::wstring& filePath);

 private:
  std::wstring texturesDir;
  TextureCopyFailures& failures;
};
