#pragma once

#include "opennurbs_defines.h"
#include "opennurbs_point.h"

// A 4 by 4 transformation, row-major: m_xform[row][column], translation in column 3.
class ON_Xform {
 public:
  double m_xform[4][4];

  ON_Xform();  // identity
  explicit ON_Xform(double diagonal);
  explicit ON_Xform(const double m[4][4]);
  // Columns are the three axes and the origin.
  ON_Xform(const ON_3dPoint& origin, const ON_3dVector& x, const ON_3dVector& y, const ON_3dVector& z);

  static const ON_Xform IdentityTransformation;
  static const ON_Xform ZeroTransformation;

  double* operator[](int row) { return m_xform[row]; }
  const double* operator[](int row) const { return m_xform[row]; }

  ON_Xform operator*(const ON_Xform& rhs) const;
  ON_3dPoint operator*(const ON_3dPoint& p) const;
  ON_3dVector operator*(const ON_3dVector& v) const;
  bool operator==(const ON_Xform& o) const;
  bool operator!=(const ON_Xform& o) const { return !(*this == o); }

  // this = translation(T) * R * Q * diag(L) * transpose(Q): R with positive determinant, Q
  // orthogonal (its columns the eigenvectors of the linear part's A^T A), L the scales along Q's
  // columns. False for a transform that is not affine or whose linear part is singular.
  bool DecomposeAffine(ON_3dVector& T, ON_Xform& R, ON_Xform& Q, ON_3dVector& L) const;

  bool IsIdentity(double tolerance = 0.0) const;
  bool IsZero() const;
  bool IsAffine() const;
  bool IsValid() const;
  double Determinant() const;
  void Transpose();
  bool Invert();
  ON_Xform Inverse() const;
  // Splits an affine transform into this = translation * linear: `translation` is column 3 and
  // `linear` the transform without it. False (outputs untouched) when the transform is not
  // affine or its linear part cannot be inverted.
  bool DecomposeAffine(ON_3dVector& translation, ON_Xform& linear) const;
  // +1 when the linear part is a rotation times a uniform scale, -1 when it is also a
  // reflection, 0 otherwise. Column lengths and angles are compared relative to the scale,
  // within `tolerance`. The translation is not looked at.
  int IsSimilarity(double tolerance = ON_ZERO_TOLERANCE) const;

  static ON_Xform DiagonalTransformation(double x, double y, double z);
  static ON_Xform TranslationTransformation(const ON_3dVector& delta);
  static ON_Xform TranslationTransformation(double dx, double dy, double dz);
  static ON_Xform ScaleTransformation(const ON_3dPoint& fixed, double scale);
  static ON_Xform RotationTransformation(double angleRadians, const ON_3dVector& axis, const ON_3dPoint& center);

  // Sets this to a rotation by angleRadians about axis through center.
  void Rotation(double angleRadians, const ON_3dVector& axis, const ON_3dPoint& center);
  // Sets this to the rotation about center that turns startDir into endDir (the shortest turn;
  // half a turn about a perpendicular axis for opposite directions). False for a zero vector.
  bool Rotation(const ON_3dVector& startDir, const ON_3dVector& endDir, const ON_3dPoint& center);
  // Sets this to the transform whose columns are the axes x, y, z and the origin: camera (or
  // any local frame) coordinates to world coordinates. The axes are taken as given.
  void CameraToWorld(const ON_3dPoint& origin, const ON_3dVector& x, const ON_3dVector& y, const ON_3dVector& z);
  // The transform for surface normals (inverse transpose of the linear part) into normalXform;
  // answers the determinant of the linear part (0 when it cannot be inverted).
  double GetSurfaceNormalXform(ON_Xform& normalXform) const;
};

// Eigenvalues and eigenvectors of the symmetric matrix [A D F; D B E; F E C]. Off-diagonal
// terms that are negligible next to the diagonal are taken as zero, so a diagonal matrix (up to
// rounding noise) gives exactly the unit axes, in input order and unsorted.
bool ON_Sym3x3EigenSolver(double A, double B, double C, double D, double E, double F, double* e1,
                          ON_3dVector& E1, double* e2, ON_3dVector& E2, double* e3, ON_3dVector& E3);
