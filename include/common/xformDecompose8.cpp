// Rhino 8 deliverable: decomposition through openNURBS.
#include "xformDecompose.h"

bool decomposeSnappedXform(const ON_Xform& xform, ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L) {
  return xform.DecomposeAffine(T, R, Q, L);
}
