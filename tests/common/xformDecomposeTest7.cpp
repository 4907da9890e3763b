// The Rhino 7 deliverable's own affine decomposition: when rounding leaves the rotation part of
// an ill-conditioned transform visibly off orthonormal, its rows are made orthonormal again.
#include <gtest/gtest.h>

#include <cmath>

#include "xformDecompose.h"

namespace {

ON_3dVector row(const ON_Xform& x, int i) { return {x[i][0], x[i][1], x[i][2]}; }

bool rowsOrthonormal(const ON_Xform& x, double tolerance) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      if (std::fabs(row(x, i) * row(x, j) - (i == j ? 1.0 : 0.0)) > tolerance) return false;
    }
  }
  return true;
}

TEST(DecomposeAffine, DriftedRotationRowsAreMadeOrthonormalInOrder) {
  // Scales a million apart after an oblique turn: the eigenvalues of AᵀA span twelve orders of
  // magnitude, and the rotation the decomposition first computes is off by far more than 2^-32.
  const ON_Xform turn = ON_Xform::RotationTransformation(ON_RadiansFromDegrees(40), {1, 2, 3}, ON_3dPoint::Origin);
  const ON_Xform X =
      ON_Xform::TranslationTransformation(1, 2, 3) * ON_Xform::DiagonalTransformation(1e3, 1, 1e-3) * turn;
  ON_3dVector T, L;
  ON_Xform R, Q;
  ASSERT_TRUE(decomposeAffine(X, T, R, Q, L));
  EXPECT_EQ(T, ON_3dVector(1, 2, 3));

  // The rotation as first computed from the outputs: A Q diag(1/L) Qᵀ.
  ON_Xform A = X;
  A[0][3] = A[1][3] = A[2][3] = 0.0;
  ON_Xform Qt = Q;
  Qt.Transpose();
  const ON_Xform first = A * Q * ON_Xform::DiagonalTransformation(1 / L.x, 1 / L.y, 1 / L.z) * Qt;
  ASSERT_FALSE(rowsOrthonormal(first, ON_ZERO_TOLERANCE)) << "the case must need the clean-up";

  EXPECT_TRUE(rowsOrthonormal(R, 1e-12));
  EXPECT_NEAR(R.Determinant(), 1.0, 1e-12);
  // Modified Gram-Schmidt on the rows, first row first: the first row keeps its direction, the
  // second stays in the plane of the first two.
  EXPECT_NEAR(row(R, 0) * row(first, 0).UnitVector(), 1.0, 1e-12);
  EXPECT_NEAR(ON_CrossProduct(row(first, 0), row(first, 1)).UnitVector() * row(R, 2), 1.0, 1e-9);
  EXPECT_EQ(R[3][3], 1.0);
  EXPECT_EQ(R[0][3], 0.0);
}

}  // namespace
