// Rhino 8: a reference whose material comes from its parent is drawn with its own resolved
// material; the transform is split by openNURBS.
#include "blockInstanceManager.h"

MaterialIdentifier blockRefParentMaterial(const CRhRdkMaterial* material) {
  return MaterialIdentifier{MaterialIdentifier::kMaterial, material};
}

bool splitBlockRefTransform(const ON_Xform& transform, ON_3dVector& translation, ON_Xform& linear) {
  return transform.DecomposeAffine(translation, linear);
}
