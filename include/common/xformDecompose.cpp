// Snapping and the rigidity test, the same in both deliverables; only the decomposition they
// call differs (decomposeSnappedXform).
#include "xformDecompose.h"

#include <cmath>

namespace {

// All sixteen entries are snapped, including the bottom row, so near 0 0 0 1 becomes exact. No
// value can pass both tests, since the tolerance is far below 0.5.
void snapEntries(ON_Xform& xform) {
  for (auto& row : xform.m_xform) {
    for (double& v : row) {
      if (std::fabs(v) < kXformSnap) v = 0.0;
      if (std::fabs(1.0 - v) < kXformSnap) v = 1.0;
    }
  }
}

}  // namespace

bool snapAndDecomposeXform(ON_Xform& xform, ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L) {
  snapEntries(xform);
  return decomposeSnappedXform(xform, T, R, Q, L);
}

bool isRigidXform(const ON_Xform& xform) {
  const ON_3dVector rows[3] = {{xform[0][0], xform[0][1], xform[0][2]},
                               {xform[1][0], xform[1][1], xform[1][2]},
                               {xform[2][0], xform[2][1], xform[2][2]}};
  // Orthogonality is tested on the unsnapped values.
  if (!ON_IsOrthogonalFrame(rows[0], rows[1], rows[2])) return false;
  // Snapping works in place, so only a copy is snapped and the caller's transform stays as it was.
  ON_Xform copy = xform;
  ON_3dVector T, L;
  ON_Xform R, Q;
  if (!snapAndDecomposeXform(copy, T, R, Q, L)) return false;
  return Q.IsIdentity(0.0) && L.IsValid() && std::fabs(1.0 - R.Determinant()) < kXformSnap;
}
