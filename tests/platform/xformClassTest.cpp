// The openNURBS stand-in's transform classification, on which block prototype grouping rests.
#include <gtest/gtest.h>

#include <cmath>

#include "opennurbs.h"

namespace {

// One transform with what DecomposeAffine must answer and what IsSimilarity must return: 1 for a
// similarity, -1 for a mirrored one, 0 otherwise.
struct XformCase {
  const char* name;
  ON_Xform xform;
  bool decomposes;
  int similarity;
};

ON_Xform rotatedZ(double degrees) {
  return ON_Xform::RotationTransformation(degrees * M_PI / 180.0, ON_3dVector(0, 0, 1), ON_3dPoint(0, 0, 0));
}

ON_Xform projective() {
  ON_Xform x;
  x.m_xform[3][0] = 0.5;
  return x;
}

// An entry above the diagonal couples x to y: still affine, so it decomposes, but it is no
// similarity.
ON_Xform sheared() {
  ON_Xform x;
  x.m_xform[0][1] = 0.3;
  return x;
}

TEST(XformClass, DecomposeAndSimilarityTable) {
  const XformCase cases[] = {
      {"translation", ON_Xform::TranslationTransformation(5, -2, 7), true, 1},
      {"uniform scale 1000", ON_Xform::DiagonalTransformation(1000, 1000, 1000), true, 1},
      {"uniform scale 0.001", ON_Xform::DiagonalTransformation(0.001, 0.001, 0.001), true, 1},
      {"rotation 33 degrees", rotatedZ(33) * ON_Xform::TranslationTransformation(1, 2, 3), true, 1},
      {"mirror", ON_Xform::DiagonalTransformation(-1, 1, 1), true, -1},
      {"non-uniform scale", ON_Xform::DiagonalTransformation(1, 2, 1), true, 0},
      {"shear", sheared(), true, 0},
      {"flattened", ON_Xform::DiagonalTransformation(1, 1, 0), false, 0},
      {"projective", projective(), false, 0},
  };
  for (const XformCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The translation starts at -9 so that a decomposition leaving it unwritten cannot match the
    // expected column.
    ON_3dVector t(-9, -9, -9);
    ON_Xform linear(0.0);
    EXPECT_EQ(c.xform.DecomposeAffine(t, linear), c.decomposes);
    EXPECT_EQ(c.xform.IsSimilarity(), c.similarity);
    // A transform that does not decompose has no parts to check.
    if (!c.decomposes) continue;
    // The translation must equal the fourth column exactly, for example 5, -2, 7 in the first
    // case.
    EXPECT_EQ(t.x, c.xform[0][3]);
    EXPECT_EQ(t.y, c.xform[1][3]);
    EXPECT_EQ(t.z, c.xform[2][3]);
    // translation * linear gives the transform back.
    ON_Xform back = ON_Xform::TranslationTransformation(t) * linear;
    // The tolerance of 1e-12 allows for the sines and cosines of the rotated case.
    for (int r = 0; r < 4; ++r) {
      for (int col = 0; col < 4; ++col) EXPECT_NEAR(back[r][col], c.xform[r][col], 1e-12);
    }
    // The linear part keeps no translation of its own.
    EXPECT_EQ(linear[0][3], 0.0);
  }
}

}  // namespace
