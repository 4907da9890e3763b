/*
 * Implements the shared geometry primitives: constant points and vectors, vector helpers, the 4x4
 * ON_Xform matrix, axis-aligned bounding boxes and length-unit factors. ON_Xform stores
 * m_xform[row][col], and its static factories build matrices that compose with operator*, where
 * the right-hand factor acts first on a point. Points are multiplied as homogeneous columns with a
 * divide by w, while vectors use only the upper 3x3, so translation never moves a vector. Bounding
 * boxes reuse the point product to map their corners, and the affine decomposition relies on
 * Transpose, Determinant and DiagonalTransformation defined here.
 */
#include <cmath>
#include <algorithm>
#include <cstring>
#include <utility>

#include "opennurbs_bounding_box.h"
#include "opennurbs_defines.h"
#include "opennurbs_point.h"
#include "opennurbs_units.h"
#include "opennurbs_xform.h"

const ON_3dPoint ON_3dPoint::Origin{0, 0, 0};
const ON_3dPoint ON_3dPoint::UnsetPoint{ON_UNSET_VALUE, ON_UNSET_VALUE, ON_UNSET_VALUE};
const ON_3dVector ON_3dVector::ZeroVector{0, 0, 0};
const ON_3dVector ON_3dVector::XAxis{1, 0, 0};
const ON_3dVector ON_3dVector::YAxis{0, 1, 0};
const ON_3dVector ON_3dVector::ZAxis{0, 0, 1};

bool ON_3dPoint::IsValid() const { return ON_IsValid(x) && ON_IsValid(y) && ON_IsValid(z); }
double ON_3dPoint::DistanceTo(const ON_3dPoint& p) const { return (*this - p).Length(); }

const ON_2dVector ON_2dVector::ZeroVector{0, 0};

// Each coordinate is widened to double before subtracting, so the differences and squares add no
// further float rounding.
double ON_3fPoint::DistanceToSquared(const ON_3fPoint& p) const {
  double dx = double(x) - p.x, dy = double(y) - p.y, dz = double(z) - p.z;
  return dx * dx + dy * dy + dz * dz;
}
double ON_3fPoint::DistanceTo(const ON_3fPoint& p) const { return std::sqrt(DistanceToSquared(p)); }

void ON_3dPoint::Transform(const ON_Xform& xform) { *this = xform * *this; }

void ON_3dVector::Transform(const ON_Xform& xform) { *this = xform * *this; }

bool ON_3dVector::IsValid() const { return ON_IsValid(x) && ON_IsValid(y) && ON_IsValid(z); }

// Returns false and leaves the vector unchanged when the length is zero, NaN or infinite; (3,4,0)
// becomes (0.6,0.8,0).
bool ON_3dVector::Unitize() {
  double len = Length();
  if (!(len > 0.0) || !std::isfinite(len)) return false;
  x /= len;
  y /= len;
  z /= len;
  return true;
}

ON_3dVector ON_3dVector::UnitVector() const {
  ON_3dVector v = *this;
  return v.Unitize() ? v : ZeroVector;
}

bool ON_3dVector::PerpendicularTo(const ON_3dVector& v) {
  // Cross with the axis least aligned with v, so the result is never tiny for a non-zero v.
  double ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
  // Ties pick X before Y before Z. For v=(0,0,5) the axis is X, the cross is (0,5,0) and the
  // result is (0,1,0); on failure *this is unchanged.
  ON_3dVector axis =
      (ax <= ay && ax <= az) ? ON_3dVector(1, 0, 0) : (ay <= az ? ON_3dVector(0, 1, 0) : ON_3dVector(0, 0, 1));
  ON_3dVector p = ON_CrossProduct(v, axis);
  if (!p.Unitize()) return false;
  *this = p;
  return true;
}

double ON_DotProduct(const ON_3dVector& a, const ON_3dVector& b) { return a * b; }
ON_3dVector ON_CrossProduct(const ON_3dVector& a, const ON_3dVector& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The tolerance scales with the lengths, so scaling a vector doesn't change the answer; unit
// length and handedness are not checked, and a zero or NaN length fails.
bool ON_IsOrthogonalFrame(const ON_3dVector& x, const ON_3dVector& y, const ON_3dVector& z) {
  double lx = x.Length(), ly = y.Length(), lz = z.Length();
  if (!(lx > 0) || !(ly > 0) || !(lz > 0)) return false;
  const double tol = 1e-8;
  return std::fabs(x * y) <= tol * lx * ly && std::fabs(y * z) <= tol * ly * lz && std::fabs(z * x) <= tol * lz * lx;
}

const ON_Xform ON_Xform::IdentityTransformation{1.0};
// ON_Xform(0.0) still sets [3][3] to 1, so the lambda clears it to get all sixteen entries zero,
// the state IsZero reports and Inverse returns on failure.
const ON_Xform ON_Xform::ZeroTransformation = [] {
  ON_Xform z(0.0);
  z.m_xform[3][3] = 0.0;
  return z;
}();

ON_Xform::ON_Xform() : ON_Xform(1.0) {}

// d lands only on the three spatial diagonal entries while [3][3] stays 1, so ON_Xform(-1.0)
// negates x, y and z and stays affine.
ON_Xform::ON_Xform(double d) {
  std::memset(m_xform, 0, sizeof m_xform);
  m_xform[0][0] = m_xform[1][1] = m_xform[2][2] = d;
  m_xform[3][3] = 1.0;
}

ON_Xform::ON_Xform(const double m[4][4]) { std::memcpy(m_xform, m, sizeof m_xform); }

// x, y and z fill columns 0 to 2 and o fills column 3, so local point (a,b,c) maps to o + a*x +
// b*y + c*z; the axes are used as given, not normalised.
ON_Xform::ON_Xform(const ON_3dPoint& o, const ON_3dVector& x, const ON_3dVector& y, const ON_3dVector& z) {
  const double cols[4][3] = {{x.x, x.y, x.z}, {y.x, y.y, y.z}, {z.x, z.y, z.z}, {o.x, o.y, o.z}};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 3; ++r) m_xform[r][c] = cols[c][r];
  }
  m_xform[3][0] = m_xform[3][1] = m_xform[3][2] = 0.0;
  m_xform[3][3] = 1.0;
}

// Row-by-column product over all 4x4 entries; (A*B)*p equals A*(B*p), so B acts first.
ON_Xform ON_Xform::operator*(const ON_Xform& rhs) const {
  ON_Xform out(0.0);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += m_xform[r][k] * rhs.m_xform[k][c];
      out.m_xform[r][c] = s;
    }
  }
  return out;
}

ON_3dPoint ON_Xform::operator*(const ON_3dPoint& p) const {
  const auto& m = m_xform;
  double w = m[3][0] * p.x + m[3][1] * p.y + m[3][2] * p.z + m[3][3];
  // A zero w is taken as 1, so a point sent to infinity returns its undivided coordinates instead
  // of infinities.
  if (w == 0.0) w = 1.0;
  return {(m[0][0] * p.x + m[0][1] * p.y + m[0][2] * p.z + m[0][3]) / w,
          (m[1][0] * p.x + m[1][1] * p.y + m[1][2] * p.z + m[1][3]) / w,
          (m[2][0] * p.x + m[2][1] * p.y + m[2][2] * p.z + m[2][3]) / w};
}

ON_3dVector ON_Xform::operator*(const ON_3dVector& v) const {
  const auto& m = m_xform;
  return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
          m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}

// Byte comparison: 0.0 and -0.0 differ, while two NaNs with identical bits compare equal.
bool ON_Xform::operator==(const ON_Xform& o) const { return std::memcmp(m_xform, o.m_xform, sizeof m_xform) == 0; }

bool ON_Xform::IsIdentity(double tolerance) const {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double expected = r == c ? 1.0 : 0.0;
      if (!(std::fabs(m_xform[r][c] - expected) <= tolerance)) return false;
    }
  }
  return true;
}

bool ON_Xform::IsZero() const {
  for (auto& row : m_xform) {
    for (double v : row) {
      if (v != 0.0) return false;
    }
  }
  return true;
}

bool ON_Xform::IsValid() const {
  for (auto& row : m_xform) {
    for (double v : row) {
      if (!ON_IsValid(v)) return false;
    }
  }
  return true;
}

bool ON_Xform::IsAffine() const {
  return m_xform[3][0] == 0.0 && m_xform[3][1] == 0.0 && m_xform[3][2] == 0.0 && m_xform[3][3] == 1.0;
}

namespace {
double det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}
}  // namespace

// Laplace expansion along row 0, with 3x3 minors taken from rows 1 to 3; when the bottom row is
// (0,0,0,1) this equals the determinant of the upper 3x3.
double ON_Xform::Determinant() const {
  const auto& m = m_xform;
  double det = 0;
  for (int c = 0; c < 4; ++c) {
    int cols[3], k = 0;
    for (int j = 0; j < 4; ++j) {
      if (j != c) cols[k++] = j;
    }
    double minor = det3(m[1][cols[0]], m[1][cols[1]], m[1][cols[2]], m[2][cols[0]], m[2][cols[1]], m[2][cols[2]],
                        m[3][cols[0]], m[3][cols[1]], m[3][cols[2]]);
    det += ((c % 2) ? -1.0 : 1.0) * m[0][c] * minor;
  }
  return det;
}

// All sixteen entries swap, so a translation column moves into the bottom row and the result is no
// longer affine; callers strip translation first.
void ON_Xform::Transpose() {
  for (int r = 0; r < 4; ++r) {
    for (int c = r + 1; c < 4; ++c) std::swap(m_xform[r][c], m_xform[c][r]);
  }
}

// Gauss-Jordan elimination on [M | I] with partial pivoting, worked on a copy, so on a false
// return m_xform is untouched.
bool ON_Xform::Invert() {
  double a[4][8];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      a[r][c] = m_xform[r][c];
      a[r][c + 4] = r == c ? 1.0 : 0.0;
    }
  }
  for (int col = 0; col < 4; ++col) {
    int pivot = col;
    for (int r = col + 1; r < 4; ++r) {
      if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
    }
    if (std::fabs(a[pivot][col]) < 1e-300) return false;
    if (pivot != col) {
      for (int c = 0; c < 8; ++c) std::swap(a[pivot][c], a[col][c]);
    }
    double p = a[col][col];
    for (int c = 0; c < 8; ++c) a[col][c] /= p;
    for (int r = 0; r < 4; ++r) {
      if (r == col) continue;
      double f = a[r][col];
      for (int c = 0; c < 8; ++c) a[r][c] -= f * a[col][c];
    }
  }
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) m_xform[r][c] = a[r][c + 4];
  }
  return true;
}

ON_Xform ON_Xform::Inverse() const {
  ON_Xform x = *this;
  if (!x.Invert()) return ZeroTransformation;
  return x;
}

ON_Xform ON_Xform::DiagonalTransformation(double x, double y, double z) {
  ON_Xform m(1.0);
  m.m_xform[0][0] = x;
  m.m_xform[1][1] = y;
  m.m_xform[2][2] = z;
  return m;
}

ON_Xform ON_Xform::TranslationTransformation(const ON_3dVector& d) { return TranslationTransformation(d.x, d.y, d.z); }

ON_Xform ON_Xform::TranslationTransformation(double dx, double dy, double dz) {
  ON_Xform m(1.0);
  m.m_xform[0][3] = dx;
  m.m_xform[1][3] = dy;
  m.m_xform[2][3] = dz;
  return m;
}

// Read right to left: move fixed to the origin, scale, then move back. With fixed (1,0,0) and s=2,
// point (2,0,0) goes to (1,0,0), then (2,0,0), then (3,0,0), while fixed maps to itself.
ON_Xform ON_Xform::ScaleTransformation(const ON_3dPoint& fixed, double s) {
  return TranslationTransformation(ON_3dVector(fixed)) * DiagonalTransformation(s, s, s) *
         TranslationTransformation(-ON_3dVector(fixed));
}

// Axis-angle rotation matrix on the unitized axis, placed between translations so center stays
// fixed. With angle pi/2 about Z, entry [0][1] is -1 and [1][0] is 1, taking the X axis to the Y
// axis.
ON_Xform ON_Xform::RotationTransformation(double angle, const ON_3dVector& axisIn, const ON_3dPoint& center) {
  ON_3dVector a = axisIn.UnitVector();
  double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  ON_Xform r(1.0);
  r.m_xform[0][0] = t * a.x * a.x + c;
  r.m_xform[0][1] = t * a.x * a.y - s * a.z;
  r.m_xform[0][2] = t * a.x * a.z + s * a.y;
  r.m_xform[1][0] = t * a.x * a.y + s * a.z;
  r.m_xform[1][1] = t * a.y * a.y + c;
  r.m_xform[1][2] = t * a.y * a.z - s * a.x;
  r.m_xform[2][0] = t * a.x * a.z - s * a.y;
  r.m_xform[2][1] = t * a.y * a.z + s * a.x;
  r.m_xform[2][2] = t * a.z * a.z + c;
  return TranslationTransformation(ON_3dVector(center)) * r * TranslationTransformation(-ON_3dVector(center));
}

void ON_Xform::Rotation(double angle, const ON_3dVector& axis, const ON_3dPoint& center) {
  *this = RotationTransformation(angle, axis, center);
}

bool ON_Xform::Rotation(const ON_3dVector& startDir, const ON_3dVector& endDir, const ON_3dPoint& center) {
  ON_3dVector a = startDir.UnitVector(), b = endDir.UnitVector();
  if (a.IsZero() || b.IsZero()) return false;
  ON_3dVector axis = ON_CrossProduct(a, b);
  // s = |a x b| is the sine and c = a . b the cosine, so atan2 gives the angle in [0, pi]; the
  // axis need not be unit since RotationTransformation unitizes it. X to Y gives axis Z and pi/2.
  double s = axis.Length(), c = a * b;
  if (s < 1e-12) {
    if (c > 0) {
      *this = IdentityTransformation;
      return true;
    }
    // Opposite directions: half a turn about any axis perpendicular to both.
    if (!axis.PerpendicularTo(a)) return false;
    *this = RotationTransformation(ON_PI, axis, center);
    return true;
  }
  *this = RotationTransformation(std::atan2(s, c), axis, center);
  return true;
}

void ON_Xform::CameraToWorld(const ON_3dPoint& origin, const ON_3dVector& x, const ON_3dVector& y,
                             const ON_3dVector& z) {
  *this = ON_Xform(origin, x, y, z);
}

double ON_Xform::GetSurfaceNormalXform(ON_Xform& normalXform) const {
  // Normals transform with the inverse transpose of the linear part; translation plays no part.
  ON_Xform linear(1.0);
  // linear starts as the identity, so row and column 3 stay identity and Invert works on just the
  // 3x3 block.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) linear.m_xform[r][c] = m_xform[r][c];
  double det = det3(linear.m_xform[0][0], linear.m_xform[0][1], linear.m_xform[0][2], linear.m_xform[1][0],
                    linear.m_xform[1][1], linear.m_xform[1][2], linear.m_xform[2][0], linear.m_xform[2][1],
                    linear.m_xform[2][2]);
  if (det == 0.0 || !linear.Invert()) {
    normalXform = ZeroTransformation;
    return 0.0;
  }
  linear.Transpose();
  normalXform = linear;
  // The sign of the returned 3x3 determinant tells whether orientation flips. Example: diag(2,1,1)
  // gives normalXform diag(0.5,1,1) and returns 2; a singular block gives ZeroTransformation and
  // 0.
  return det;
}

const ON_BoundingBox ON_BoundingBox::EmptyBoundingBox{};

bool ON_BoundingBox::IsValid() const {
  return m_min.IsValid() && m_max.IsValid() && m_min.x <= m_max.x && m_min.y <= m_max.y && m_min.z <= m_max.z;
}

// Without growBox, or on an invalid box, the box collapses to p; otherwise it widens per axis.
// Always returns true.
bool ON_BoundingBox::Set(const ON_3dPoint& p, bool growBox) {
  if (!growBox || !IsValid()) {
    m_min = m_max = p;
    return true;
  }
  m_min = {std::min(m_min.x, p.x), std::min(m_min.y, p.y), std::min(m_min.z, p.z)};
  m_max = {std::max(m_max.x, p.x), std::max(m_max.y, p.y), std::max(m_max.z, p.z)};
  return true;
}

void ON_BoundingBox::Union(const ON_BoundingBox& o) {
  if (!o.IsValid()) return;
  if (!IsValid()) {
    *this = o;
    return;
  }
  Set(o.m_min, true);
  Set(o.m_max, true);
}

ON_3dPoint ON_BoundingBox::Center() const {
  return {(m_min.x + m_max.x) / 2, (m_min.y + m_max.y) / 2, (m_min.z + m_max.z) / 2};
}

bool ON_BoundingBox::Transform(const ON_Xform& xform) {
  if (!IsValid()) return false;
  ON_BoundingBox out;
  for (int i = 0; i < 8; ++i) {
    // Bits 0, 1 and 2 of i pick max or min in x, y and z; i=0 restarts out at the first mapped
    // corner and the rest grow it. The result bounds only the eight mapped corners, so a rotation
    // can enlarge the box.
    ON_3dPoint corner{(i & 1) ? m_max.x : m_min.x, (i & 2) ? m_max.y : m_min.y, (i & 4) ? m_max.z : m_min.z};
    out.Set(xform * corner, i > 0);
  }
  *this = out;
  return true;
}

double ON_MetersPerUnit(ON::LengthUnitSystem u) {
  using L = ON::LengthUnitSystem;
  switch (u) {
    case L::Angstroms: return 1e-10;
    case L::Nanometers: return 1e-9;
    case L::Microns: return 1e-6;
    case L::Millimeters: return 1e-3;
    case L::Centimeters: return 1e-2;
    case L::Decimeters: return 1e-1;
    case L::Meters: return 1.0;
    case L::Dekameters: return 10.0;
    case L::Hectometers: return 100.0;
    case L::Kilometers: return 1000.0;
    case L::Megameters: return 1e6;
    case L::Gigameters: return 1e9;
    case L::Microinches: return 2.54e-8;
    case L::Mils: return 2.54e-5;
    case L::Inches: return 0.0254;
    case L::Feet: return 0.3048;
    case L::Yards: return 0.9144;
    case L::Miles: return 1609.344;
    case L::NauticalMiles: return 1852.0;
    case L::AstronomicalUnits: return 1.495978707e11;
    case L::LightYears: return 9.4607304725808e15;
    case L::Parsecs: return 3.08567758e16;
    default: return ON_DBL_QNAN;
  }
}

double ON_UnitSystem::MetersPerUnit(double unsetReturnValue) const {
  // Custom units return the stored factor; any other unit falls back to unsetReturnValue when the
  // table gives NaN.
  if (m_units == ON::LengthUnitSystem::CustomUnits) return m_customMetersPerUnit;
  double m = ON_MetersPerUnit(m_units);
  return std::isnan(m) ? unsetReturnValue : m;
}

double ON_UnitSystem::MetersPerUnit() const { return 1.0 / MetersPerUnit(ON_DBL_QNAN); }
