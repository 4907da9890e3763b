// Transform classification used to decide which block references may share a prototype.
#include <cmath>

#include "opennurbs_xform.h"

bool ON_Xform::DecomposeAffine(ON_3dVector& translation, ON_Xform& linear) const {
  if (!IsAffine()) return false;
  ON_Xform l = *this;
  l.m_xform[0][3] = l.m_xform[1][3] = l.m_xform[2][3] = 0.0;
  if (l.Determinant() == 0.0) return false;
  translation = ON_3dVector(m_xform[0][3], m_xform[1][3], m_xform[2][3]);
  linear = l;
  return true;
}

int ON_Xform::IsSimilarity(double tolerance) const {
  if (m_xform[3][0] != 0.0 || m_xform[3][1] != 0.0 || m_xform[3][2] != 0.0 || m_xform[3][3] != 1.0) return 0;
  const ON_3dVector c[3] = {{m_xform[0][0], m_xform[1][0], m_xform[2][0]},
                            {m_xform[0][1], m_xform[1][1], m_xform[2][1]},
                            {m_xform[0][2], m_xform[1][2], m_xform[2][2]}};
  const double s2 = c[0] * c[0];
  if (!(s2 > 0.0) || !std::isfinite(s2)) return 0;
  // Relative to the squared scale, so that a large or small uniform scale classifies alike.
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(c[i] * c[i] - s2) > tolerance * s2) return 0;
    for (int j = i + 1; j < 3; ++j) {
      if (std::fabs(c[i] * c[j]) > tolerance * s2) return 0;
    }
  }
  const ON_3dVector cross(c[1].y * c[2].z - c[1].z * c[2].y, c[1].z * c[2].x - c[1].x * c[2].z,
                          c[1].x * c[2].y - c[1].y * c[2].x);
  const double det = c[0] * cross;
  return det > 0.0 ? 1 : -1;
}
