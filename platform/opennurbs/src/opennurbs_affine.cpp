// Affine decomposition and the symmetric eigen solver under it.
#include <cmath>
#include <utility>

#include "opennurbs_defines.h"
#include "opennurbs_xform.h"

// Diagonalises the symmetric matrix with diagonal A, B, C and off-diagonal D (0,1), E (1,2), F
// (0,2) by Jacobi rotations gathered in v, whose columns become E1..E3. It returns false and
// writes nothing on a non-finite input, or when a 64th sweep still has to rotate. Values come out
// in diagonal order, unsorted: A=B=2, D=1 and the rest 0 give e1=1, e2=3, e3=2. The value pointers
// may be null.
bool ON_Sym3x3EigenSolver(double A, double B, double C, double D, double E, double F, double* e1, ON_3dVector& E1,
                          double* e2, ON_3dVector& E2, double* e3, ON_3dVector& E3) {
  double a[3][3] = {{A, D, F}, {D, B, E}, {F, E, C}};
  for (auto& row : a) {
    for (double v : row) {
      if (!std::isfinite(v)) return false;
    }
  }
  double v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // Cyclic Jacobi rotations. A term counts as zero when it is below 1e-12 of the diagonal
  // terms it couples: a rotation's A^T A carries ~1e-16 noise, and rotating on noise between
  // equal diagonal terms would turn the axes by 45 degrees.
  const double negligible = 1e-12;
  for (int sweep = 0; sweep < 64; ++sweep) {
    bool rotated = false;
    for (int p = 0; p < 2; ++p) {
      for (int q = p + 1; q < 3; ++q) {
        double apq = a[p][q];
        double scale = std::fabs(a[p][p]) + std::fabs(a[q][q]);
        if (apq == 0.0 || std::fabs(apq) <= negligible * scale) {
          a[p][q] = a[q][p] = 0.0;
          continue;
        }
        rotated = true;
        // t is the root of smaller size of t^2 + 2*theta*t - 1 = 0, so the turn stays within 45
        // degrees; equal diagonal terms give theta=0, t=1 and c=s=1/sqrt(2), which zeroes a[p][q].
        double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
        double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
        for (int k = 0; k < 3; ++k) {
          double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        for (int k = 0; k < 3; ++k) {
          double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 3; ++k) {
          double vkp = v[k][p], vkq = v[k][q];
          v[k][p] = c * vkp - s * vkq;
          v[k][q] = s * vkp + c * vkq;
        }
      }
    }
    if (!rotated) {
      if (e1) *e1 = a[0][0];
      if (e2) *e2 = a[1][1];
      if (e3) *e3 = a[2][2];
      E1 = ON_3dVector(v[0][0], v[1][0], v[2][0]);
      E2 = ON_3dVector(v[0][1], v[1][1], v[2][1]);
      E3 = ON_3dVector(v[0][2], v[1][2], v[2][2]);
      return true;
    }
  }
  return false;
}

namespace {

bool splitTranslation(const ON_Xform& x, ON_3dVector& t, ON_Xform& linear) {
  if (!x.IsAffine()) return false;
  t = ON_3dVector(x[0][3], x[1][3], x[2][3]);
  linear = x;
  linear[0][3] = linear[1][3] = linear[2][3] = 0.0;
  return true;
}

}  // namespace

// Splits off translation T, then factors the linear part A as R * Q*diag(L)*Q^T, using S = A^T A =
// Q*diag(L^2)*Q^T. Example: diag(2,3,4) with translation (1,2,3) gives T=(1,2,3), Q=R=identity,
// L=(2,3,4).
bool ON_Xform::DecomposeAffine(ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L) const {
  if (!IsAffine()) return false;
  ON_Xform A;
  splitTranslation(*this, T, A);
  ON_Xform At = A;
  At.Transpose();
  ON_Xform S = At * A;
  if (!S.IsAffine() || S[0][3] != 0.0 || S[1][3] != 0.0 || S[2][3] != 0.0) return false;
  if (S[0][1] != S[1][0] || S[0][2] != S[2][0] || S[1][2] != S[2][1]) return false;
  ON_3dVector e0, e1, e2;
  if (!ON_Sym3x3EigenSolver(S[0][0], S[1][1], S[2][2], S[0][1], S[1][2], S[0][2], &L.x, e0, &L.y, e1, &L.z, e2)) {
    return false;
  }
  Q = ON_Xform(ON_3dPoint::Origin, e0, e1, e2);
  // A zero or NaN eigenvalue means a singular linear part and would make 1/L infinite; on this
  // false return Q and L already hold the solver's results.
  if (!(L.x > 0.0 && L.y > 0.0 && L.z > 0.0)) return false;
  L = ON_3dVector(std::sqrt(L.x), std::sqrt(L.y), std::sqrt(L.z));
  ON_Xform Qt = Q;
  Qt.Transpose();
  R = A * Q * DiagonalTransformation(1.0 / L.x, 1.0 / L.y, 1.0 / L.z) * Qt;
  // Negating both R and L leaves R*Q*diag(L)*Q^T equal to A and makes det R positive: diag(-2,3,4)
  // ends with R=diag(1,-1,-1) and L=(-2,-3,-4).
  if (R.Determinant() < 0.0) {
    R = ON_Xform(-1.0) * R;
    L = L * -1.0;
  }
  if (!R.IsAffine()) return true;
  ON_3dVector t;
  ON_Xform B;
  splitTranslation(R, t, B);
  ON_Xform Bt = B;
  Bt.Transpose();
  if ((Bt * B).IsIdentity(ON_ZERO_TOLERANCE)) return true;
  // Make the rows orthonormal again (modified Gram-Schmidt) to remove rounding drift.
  ON_3dVector u[3] = {{R[0][0], R[0][1], R[0][2]}, {R[1][0], R[1][1], R[1][2]}, {R[2][0], R[2][1], R[2][2]}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) u[i] = u[i] - u[j] * (u[i] * u[j]);
    // If a row collapses to zero, R keeps its computed rows, because u is written back only after
    // all three rows succeed.
    if (!u[i].Unitize()) return true;
  }
  for (int i = 0; i < 3; ++i) {
    R[i][0] = u[i].x;
    R[i][1] = u[i].y;
    R[i][2] = u[i].z;
  }
  return true;
}
