// Rhino 8: the physically based branch of the conversion, and simulated textures made for the
// document.
#include <cmath>

#include "nimbMaterialConverter.h"

// Returns false before writing any field, so the record is left as the caller had it; on true,
// every value below has been replaced by the physically based one.
bool convertPhysicallyBased(const ON_Material& on, NimbMaterialRecord& r) {
  std::shared_ptr<ON_PhysicallyBasedMaterial> p = on.PhysicallyBased();
  if (!p) return false;
  r.diffuseColor = colorToHex(p->BaseColor());
  r.emissiveColor = colorToHex(p->Emission());
  r.light = 10.0f;
  // Emission switches on whenever the text is not pure black, e.g. an emission red of 0.01 scales
  // to 2.55, rounds to 3 and gives "#030000", which turns it on.
  r.emissiveSwitcher = r.emissiveColor != L"#000000";
  // The field carries transparency, not opacity: a fully opaque material (1.0) gives 0, and any
  // result beyond ON_ZERO_TOLERANCE marks the material transparent.
  r.opacity = static_cast<float>(1.0 - p->Opacity());
  if (std::fabs(r.opacity) > ON_ZERO_TOLERANCE) r.type = kMaterialTypeTransparent;
  r.roughness = static_cast<float>(p->Roughness());
  r.metallic = static_cast<float>(p->Metallic());
  // Only the upper end is capped, at 1.
  r.specular = static_cast<float>(p->Specular() > 1.0 ? 1.0 : p->Specular());
  r.refraction = static_cast<float>(p->OpacityIOR());
  return true;
}

ON_Material plainMaterial(const CRhRdkMaterial& m) { return m.ToOnMaterial(1, -1, nullptr); }

CRhRdkSimulatedTexture makeSimulatedTexture(const CRhinoDoc* document) { return CRhRdkSimulatedTexture(document); }
