// Rhino 7: the plain form through the Rhino 7 request, no physically based branch (a physically
// based material converts through its basic or plain values), and simulated textures made
// without a document.
#include "nimbMaterialConverter.h"

ON_Material plainMaterial(const CRhRdkMaterial& m) {
  ON_Material on;
  m.SimulateMaterial(on, 1, -1, nullptr);
  return on;
}

bool convertPhysicallyBased(const ON_Material&, NimbMaterialRecord&) { return false; }

CRhRdkSimulatedTexture makeSimulatedTexture(const CRhinoDoc*) { return CRhRdkSimulatedTexture(); }
