// Rhino 7 deliverable: the plug-in's own affine decomposition in place of openNURBS'.
#include <cmath>

#include "xformDecompose.h"

namespace {

ON_Xform transposed(ON_Xform x) {
  x.Transpose();
  return x;
}

}  // namespace

bool decomposeAffineTranslation(const ON_Xform& X, ON_3dVector& T, ON_Xform& L) {
  if (!X.IsAffine()) return false;
  T = ON_3dVector(X[0][3], X[1][3], X[2][3]);
  L = X;
  L[0][3] = L[1][3] = L[2][3] = 0.0;
  return true;
}

bool decomposeAffine(const ON_Xform& X, ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L) {
  if (!X.IsAffine()) return false;
  ON_Xform A;
  decomposeAffineTranslation(X, T, A);
  // S = transpose(A) * A is symmetric, so the eigen solver needs only its six distinct entries;
  // the exact checks after it reject a matrix that is not.
  const ON_Xform S = transposed(A) * A;
  if (!S.IsAffine() || S[0][3] != 0.0 || S[1][3] != 0.0 || S[2][3] != 0.0) return false;
  if (S[0][1] != S[1][0] || S[0][2] != S[2][0] || S[1][2] != S[2][1]) return false;
  ON_3dVector e0, e1, e2;
  if (!ON_Sym3x3EigenSolver(S[0][0], S[1][1], S[2][2], S[0][1], S[1][2], S[0][2], &L.x, e0, &L.y, e1, &L.z, e2)) {
    return false;
  }
  Q = ON_Xform(ON_3dPoint::Origin, e0, e1, e2);
  // A zero or negative eigenvalue fails here, before the square root and before the division by L.
  if (!(L.x > 0.0 && L.y > 0.0 && L.z > 0.0)) return false;
  L = ON_3dVector(std::sqrt(L.x), std::sqrt(L.y), std::sqrt(L.z));
  // Dividing the stretch back out: for A = diag(2, 3, 4), L holds 2, 3 and 4 and R is the
  // identity.
  R = A * Q * ON_Xform::DiagonalTransformation(1.0 / L.x, 1.0 / L.y, 1.0 / L.z) * transposed(Q);
  // A mirror flips the signs of both R and L, so their product keeps the input's linear part.
  if (R.Determinant() < 0.0) {
    R = ON_Xform(-1.0) * R;
    L = L * -1.0;
  }
  if (!R.IsAffine()) return true;
  ON_3dVector t;
  ON_Xform B;
  decomposeAffineTranslation(R, t, B);
  if ((transposed(B) * B).IsIdentity(kXformSnap)) return true;
  // Rounding drift: make the rows orthonormal again (modified Gram-Schmidt); leave R as it is
  // when a row collapses.
  ON_3dVector u[3] = {{R[0][0], R[0][1], R[0][2]}, {R[1][0], R[1][1], R[1][2]}, {R[2][0], R[2][1], R[2][2]}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) u[i] = u[i] - u[j] * (u[i] * u[j]);
    // A row that collapses to zero length leaves R unchanged, but the decomposition still
    // succeeds.
    if (!u[i].Unitize()) return true;
  }
  for (int i = 0; i < 3; ++i) {
    R[i][0] = u[i].x;
    R[i][1] = u[i].y;
    R[i][2] = u[i].z;
  }
  return true;
}

bool decomposeSnappedXform(const ON_Xform& xform, ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L) {
  return decomposeAffine(xform, T, R, Q, L);
}
