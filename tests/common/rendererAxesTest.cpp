// Transforms and cameras in the renderer's axes, and the rigidity and decomposition helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "rendererAxes.h"
#include "xformDecompose.h"

namespace {

// Rotates about the world Z axis through the origin; the angle is given in degrees.
ON_Xform rotationZ(double degrees) {
  return ON_Xform::RotationTransformation(ON_RadiansFromDegrees(degrees), ON_3dVector::ZAxis, ON_3dPoint::Origin);
}

// The scale factor touches only the translation. So the identity stays the identity at 100, while
// the translation (1, 2, 3) becomes (2, 1, 3) × 100 in elements 12 to 14.
TEST(RendererMatrix, EdgeCases) {
  const RendererMatrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  EXPECT_EQ(xformToRendererMatrix(ON_Xform::IdentityTransformation, 100.0f), identity);

  RendererMatrix moved = xformToRendererMatrix(ON_Xform::TranslationTransformation(1, 2, 3), 100.0f);
  EXPECT_FLOAT_EQ(moved[12], 200.0f);
  EXPECT_FLOAT_EQ(moved[13], 100.0f);
  EXPECT_FLOAT_EQ(moved[14], 300.0f);
  EXPECT_FLOAT_EQ(moved[15], 1.0f);

  // +90 degrees about Z becomes -90 degrees about the renderer's Z.
  RendererMatrix turned = xformToRendererMatrix(rotationZ(90), 1.0f);
  // In column-major order, elements 0 to 3 are column 0. A +90 degree Z rotation maps X to (0, 1,
  // 0). Swapping X and Y in both the rows and the columns turns that column into (0, -1, 0).
  const float column0[4] = {0, -1, 0, 0}, column1[4] = {1, 0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(turned[i], column0[i], 1e-7);
    EXPECT_NEAR(turned[4 + i], column1[i], 1e-7);
  }
}

// The renderer matrix is P * M * P (P swaps X and Y) with the translation scaled; the
// column-major form is M itself with the translation scaled.
TEST(RendererMatrix, EqualsTheAxisSwappedTransform) {
  // The fixed seed makes every failure repeat with the same matrices.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> value(-10.0, 10.0);
  // P exchanges the X and Y axes and is its own inverse, so P * M * P is M written in swapped
  // axes.
  ON_Xform P(0.0);
  P[0][1] = P[1][0] = P[2][2] = P[3][3] = 1.0;
  for (int n = 0; n < 50; ++n) {
    ON_Xform M;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) M[r][c] = value(random);
    }
    // The scale stays positive and at least 0.1.
    const float s = static_cast<float>(std::fabs(value(random)) + 0.1);
    const ON_Xform swapped = P * M * P;
    RendererMatrix renderer = xformToRendererMatrix(M, s);
    RendererMatrix plain = xformToColumnMajor(M, s);
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 4; ++r) {
        // Index c * 4 + r is column-major. Only column 3, rows 0 to 2 (the translation), carries
        // the factor.
        const double factor = (c == 3 && r < 3) ? s : 1.0;
        EXPECT_FLOAT_EQ(renderer[c * 4 + r], static_cast<float>(factor * swapped[r][c])) << n << " " << r << c;
        EXPECT_FLOAT_EQ(plain[c * 4 + r], static_cast<float>(factor * M[r][c])) << n << " " << r << c;
      }
    }
  }
}

ON_Viewport perspective(double halfWidth, double halfHeight) {
  ON_Viewport vp;
  vp.SetProjection(ON::perspective_view);
  vp.SetFrustum(-halfWidth, halfWidth, -halfHeight, halfHeight, 1.0, 1000.0);
  return vp;
}

struct CameraCase {
  const char* name;
  ON_Viewport viewport;
  float scale;
  RendererCamera camera;
  float fov;
};

TEST(RendererCamera, Table) {
  std::vector<CameraCase> cases;
  {
    // With the near plane at 1, a half width of 1 gives a 45 degree half angle. The expected fov
    // of 90 is the full horizontal angle.
    ON_Viewport vp = perspective(1.0, 0.5);  // half horizontal angle 45 degrees
    vp.SetCameraLocation({1, 2, 3});
    vp.SetCameraDirection({0, 0, -1});
    vp.SetCameraUp({0, 1, 0});
    // The nine floats are position, direction and up, each with X and Y swapped; only the position
    // is scaled. Here (1, 2, 3) × 100 becomes (200, 100, 300), and up (0, 1, 0) becomes (1, 0, 0).
    cases.push_back({"perspective: position swapped and scaled", vp, 100.0f, {200, 100, 300, 0, 0, -1, 1, 0, 0}, 90});
  }
  {
    ON_Viewport vp = perspective(1.0, 0.5);
    vp.SetCameraLocation({0, 0, 0});
    vp.SetCameraDirection({1, 1e-12, -1e-12});  // looking along X up to noise
    vp.SetCameraUp({0, 0, 1});
    // After the swap the direction is (1e-12, 1, -1e-12). The noise must vanish to give (0, 1, 0).
    cases.push_back({"along X has no residual direction", vp, 1.0f, {0, 0, 0, 0, 1, 0, 0, 0, 1}, 90});
  }
  {
    ON_Viewport vp = perspective(1.0, std::tan(ON_RadiansFromDegrees(20)));
    vp.SetCameraUpLock(true);
    vp.SetCameraDirection({0, 1, 0});
    vp.SetCameraUp({0, 0, 1});
    vp.SetCameraLocation({0, 0, 0});
    // With the up lock set, the reported fov is twice the 20 degree vertical half angle, not the
    // horizontal one.
    cases.push_back({"two-point perspective uses the vertical angle", vp, 1.0f, {0, 0, 0, 1, 0, 0, 0, 0, 1}, 40});
  }
  {
    // Half the width over tan(2.5 degrees) is 400: the camera moves 1000 - 400 along its direction.
    ON_Viewport vp;
    vp.SetProjection(ON::parallel_view);
    const double halfWidth = 400.0 * std::tan(ON_RadiansFromDegrees(2.5));
    vp.SetFrustum(-halfWidth, halfWidth, -1, 1, 1, 2000);
    vp.SetCameraLocation({0, 0, 1000});
    vp.SetCameraDirection({0, 0, -2});
    vp.SetCameraUp({0, 1, 0});
    vp.SetTargetPoint({0, 0, 0});
    // The camera moves 600 toward the target and ends at z 400, which scales by 10 to 4000. The
    // direction (0, 0, -2) is passed on without normalizing.
    cases.push_back({"parallel: 5 degrees covering the width", vp, 10.0f, {0, 0, 4000, 0, 0, -2, 1, 0, 0}, 5});
  }
  {
    ON_Viewport vp;  // perspective without a frustum: no angles to report
    vp.SetCameraLocation({0, 0, 0});
    vp.SetCameraDirection({0, 0, -1});
    vp.SetCameraUp({0, 1, 0});
    cases.push_back({"no angles keep the caller's fov", vp, 1.0f, {0, 0, 0, 0, 0, -1, 1, 0, 0}, 45});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RendererCamera camera{};
    // fov is preset to 45, so the case without a frustum can show it is left as the caller gave
    // it.
    float fov = 45.0f;
    viewportToRendererCamera(c.viewport, camera, fov, c.scale);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(camera[i], c.camera[i], 1e-3) << i;
    EXPECT_NEAR(fov, c.fov, 1e-4);
  }
  // Exactly zero, not merely small.
  RendererCamera camera{};
  float fov = 0;
  // This reuses the along-X viewport, and elements 3 and 5 are the direction's residual
  // components.
  viewportToRendererCamera(cases[1].viewport, camera, fov, 1.0f);
  EXPECT_EQ(camera[3], 0.0f);
  EXPECT_EQ(camera[5], 0.0f);
}

ON_Xform shear() {
  ON_Xform x;
  x[0][1] = 0.5;
  return x;
}

// A uniform scale still counts as rigid here; the shear and the flattening projection do not. The
// second check shows the call leaves its argument unchanged.
TEST(RigidXform, Table) {
  const ON_Xform oblique = ON_Xform::RotationTransformation(ON_RadiansFromDegrees(30), {1, 1, 1}, ON_3dPoint::Origin);
  const struct {
    const char* name;
    ON_Xform xform;
    bool rigid;
  } cases[] = {
      {"identity", ON_Xform::IdentityTransformation, true},
      {"rotation about an oblique axis", oblique * ON_Xform::TranslationTransformation(5, -2, 1), true},
      {"uniform scale", ON_Xform::ScaleTransformation(ON_3dPoint::Origin, 2.0), true},
      {"shear", shear(), false},
      {"projection", ON_Xform::DiagonalTransformation(1, 1, 0), false},
  };
  for (const auto& c : cases) {
    ON_Xform before = c.xform;
    EXPECT_EQ(isRigidXform(c.xform), c.rigid) << c.name;
    EXPECT_EQ(c.xform, before) << c.name;
  }
}

// The outputs are the translation T, rotation R, the matrix Q and the per-axis scale L. A singular
// projection makes the call return false.
TEST(DecomposeXform, Table) {
  ON_3dVector T, L;
  ON_Xform R, Q;

  ON_Xform identity = ON_Xform::IdentityTransformation;
  ASSERT_TRUE(snapAndDecomposeXform(identity, T, R, Q, L));
  EXPECT_EQ(T, ON_3dVector(0, 0, 0));
  EXPECT_EQ(L, ON_3dVector(1, 1, 1));
  EXPECT_TRUE(R.IsIdentity(1e-12));

  ON_Xform scaled = ON_Xform::TranslationTransformation(1, 2, 3) * ON_Xform::ScaleTransformation(ON_3dPoint::Origin, 2);
  ASSERT_TRUE(snapAndDecomposeXform(scaled, T, R, Q, L));
  EXPECT_EQ(T, ON_3dVector(1, 2, 3));
  EXPECT_EQ(L, ON_3dVector(2, 2, 2));
  EXPECT_TRUE(R.IsIdentity(1e-12));

  ON_Xform mirror = ON_Xform::DiagonalTransformation(-1, 1, 1);
  ASSERT_TRUE(snapAndDecomposeXform(mirror, T, R, Q, L));
  EXPECT_EQ(L, ON_3dVector(-1, -1, -1));
  // The mirror's negative determinant goes into a uniform scale of -1. This leaves R = diag(1, -1,
  // -1), whose product with L restores diag(-1, 1, 1).
  EXPECT_TRUE(R == ON_Xform::DiagonalTransformation(1, -1, -1));

  ON_Xform projection = ON_Xform::DiagonalTransformation(1, 1, 0);
  EXPECT_FALSE(snapAndDecomposeXform(projection, T, R, Q, L));

  // Within 2^-32 of 1 snaps to exactly 1, in place.
  ON_Xform almost = ON_Xform::IdentityTransformation;
  // 1 - 0.9999999999 = 1e-10 is below 2^-32 ≈ 2.3e-10, so it becomes 1. Likewise 1e-11 becomes 0,
  // written back into almost itself.
  almost[0][0] = 0.9999999999;
  almost[1][2] = 1e-11;
  ASSERT_TRUE(snapAndDecomposeXform(almost, T, R, Q, L));
  EXPECT_EQ(almost[0][0], 1.0);
  EXPECT_EQ(almost[1][2], 0.0);
  EXPECT_TRUE(Q.IsIdentity(0.0));
}

}  // namespace
