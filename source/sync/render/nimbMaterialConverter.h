// The conversion of an RDK render material into the renderer's material record, one procedure
// for every caller: live sync's render builder and the export's material handler. The callers
// differ only where the conversion asks them (MaterialConversionHooks): which material besides
// the RDK's own default gets the default treatment, and how a texture slot's file and placement
// are read (live sync also counts texture transforms; the export also copies the file).
//
// Thread contract: the conversion only reads the material, its textures and the document, and
// writes the record; it may run on any thread on which the hooks may run.
#pragma once

#include "RhRdkHeaders.h"
#include "nimbMaterialRecord.h"
#include "rhinoSdk.h"

// What a caller of the conversion decides.
class MaterialConversionHooks {
 public:
  virtual ~MaterialConversionHooks() = default;
  // True for a material that gets the default-material treatment although its instance id is not
  // uuidDefaultMaterialInstance (live sync: the document's default material). None by default.
  virtual bool isDefaultMaterial(const CRhRdkMaterial& material) const;
  // Fills file path and placement of a slot served by an RDK texture.
  virtual void textureFilePath(const CRhRdkTexture& texture, NimbTextureRecord& record) = 0;
  // Fills file path and placement of a slot served by an enabled texture of the ON_Material.
  virtual void textureMapping(const ON_Texture& texture, NimbTextureRecord& record) = 0;
};

// Fills a default record from the material: its name and ids, colours and numbers, one texture
// record per used slot, and the type that the diffuse texture's alpha implies.
void convertRenderMaterial(const CRhRdkMaterial& material, NimbMaterialRecord& record, MaterialConversionHooks& hooks);

// The readings the hooks build on; neither counts statistics nor copies anything.
// An RDK texture simulated for the document: the located file, and the placement (localUV set
// unless it is the identity; repeat, offset and rotation written in every case; uvRepair cleared).
void readRdkTexture(const CRhRdkTexture& texture, CRhinoDoc* document, NimbTextureRecord& record);
// A texture of the ON_Material: the located file; localUV as above, the placement written only
// when localUV is set.
void readOnTexture(const ON_Texture& texture, CRhinoDoc* document, NimbTextureRecord& record);

// The parts of the conversion that differ between deliverables (nimbMaterialConverter8.cpp):
// Copies the physically based values into the record; false when the material is not physically based.
bool convertPhysicallyBased(const ON_Material& on, NimbMaterialRecord& record);
// The material's plain form with its textures (texture generation 1, simulated size -1, no object).
ON_Material plainMaterial(const CRhRdkMaterial& material);
// The simulated texture a conversion fills (Rhino 8: made for the document).
CRhRdkSimulatedTexture makeSimulatedTexture(const CRhinoDoc* document);
