// Rhino 7: a reference whose material comes from its parent leaves the material open (kind 3):
// the prototype then takes each mesh's layer material. The transform is split by the
// deliverable's own decomposition.
#include "blockInstanceManager.h"
#include "xformDecompose.h"

MaterialIdentifier blockRefParentMaterial(const CRhRdkMaterial*) {
  return MaterialIdentifier{MaterialIdentifier::kUnresolved, nullptr};
}

bool splitBlockRefTransform(const ON_Xform& transform, ON_3dVector& translation, ON_Xform& linear) {
  return decomposeAffineTranslation(transform, translation, linear);
}
