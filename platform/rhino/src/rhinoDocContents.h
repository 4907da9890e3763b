// What a stand-in document holds besides its path and units.
#pragma once

#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "rhinoSdk.h"

struct CRhinoDocContents {
  CRhinoLayerTable layers;
  CRhinoGroupTable groups;
  CRhinoMaterialTable materials;
  CRhinoTextureMappingTable mappings;
  CRhinoInstanceDefinitionTable definitions;
  CRhinoLightTable lights;
  CRhinoDocProperties properties;
  std::vector<std::unique_ptr<CRhinoObject>> objects;
  std::unordered_map<ON_UUID, CRhinoObject*> byId;
  // Objects that a replacement took the place of: kept alive (as Rhino keeps them for undo) so a
  // pointer someone still holds stays valid until the document closes.
  std::vector<std::unique_ptr<CRhinoObject>> replaced;
  mutable std::mutex attributesMutex;
  ON_3dmObjectAttributes defaultAttributes;
};
