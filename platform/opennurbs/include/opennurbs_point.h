/*
 * Value types for 2D and 3D points and vectors, in double and float precision. A point minus a
 * point gives a vector, and a point plus or minus a vector gives a point. Float types convert to
 * double types only through explicit constructors. ON_3dPoint is declared before ON_3dVector is
 * complete, so its vector members are defined inline after ON_3dVector.
 */
#pragma once

#include <cmath>

// These forward declarations let ON_3dPoint name ON_3dVector and ON_Xform in its declarations
// before either type is complete.
class ON_3dVector;
class ON_Xform;

class ON_2dPoint {
 public:
  double x = 0, y = 0;
  ON_2dPoint() = default;
  ON_2dPoint(double x_, double y_) : x(x_), y(y_) {}
};

class ON_2fPoint {
 public:
  float x = 0, y = 0;
  ON_2fPoint() = default;
  ON_2fPoint(float x_, float y_) : x(x_), y(y_) {}
};

class ON_3fPoint {
 public:
  float x = 0, y = 0, z = 0;
  ON_3fPoint() = default;
  ON_3fPoint(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  // Computed in double precision, as in openNURBS.
  double DistanceTo(const ON_3fPoint& p) const;
  double DistanceToSquared(const ON_3fPoint& p) const;
};

class ON_2dVector {
 public:
  double x = 0, y = 0;
  ON_2dVector() = default;
  ON_2dVector(double x_, double y_) : x(x_), y(y_) {}
  static const ON_2dVector ZeroVector;
  bool operator==(const ON_2dVector& v) const { return x == v.x && y == v.y; }
  bool operator!=(const ON_2dVector& v) const { return !(*this == v); }
};

class ON_3fVector {
 public:
  float x = 0, y = 0, z = 0;
  ON_3fVector() = default;
  ON_3fVector(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

class ON_3dPoint {
 public:
  double x = 0, y = 0, z = 0;
  ON_3dPoint() = default;
  ON_3dPoint(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  // Each float widens exactly to double, so the double point holds the same values.
  explicit ON_3dPoint(const ON_3fPoint& p) : x(p.x), y(p.y), z(p.z) {}
  explicit ON_3dPoint(const ON_3dVector& v);

  static const ON_3dPoint Origin;
  static const ON_3dPoint UnsetPoint;

  // Index 0 gives x, 1 gives y, and any other value, including negative ones or 3 and up, gives z.
  // For example, p[5] reads z.
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  bool IsValid() const;
  double DistanceTo(const ON_3dPoint& p) const;
  // Applies the full 4x4 transform (homogeneous divide when w is not 1).
  void Transform(const ON_Xform& xform);
  ON_3dPoint operator+(const ON_3dVector& v) const;
  ON_3dPoint operator-(const ON_3dVector& v) const;
  // Gives the vector from p to this point: (3,5,1) - (1,1,1) = (2,4,0).
  ON_3dVector operator-(const ON_3dPoint& p) const;
  // Scales about the origin: (1,2,3) * 2 = (2,4,6).
  ON_3dPoint operator*(double s) const { return {x * s, y * s, z * s}; }
  // Compares exactly, component by component, with no tolerance. Under IEEE rules 0.0 equals -0.0,
  // and a NaN component never compares equal.
  bool operator==(const ON_3dPoint& p) const { return x == p.x && y == p.y && z == p.z; }
  bool operator!=(const ON_3dPoint& p) const { return !(*this == p); }
};

class ON_3dVector {
 public:
  double x = 0, y = 0, z = 0;
  ON_3dVector() = default;
  ON_3dVector(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit ON_3dVector(const ON_3dPoint& p) : x(p.x), y(p.y), z(p.z) {}
  explicit ON_3dVector(const ON_3fVector& v) : x(v.x), y(v.y), z(v.z) {}

  static const ON_3dVector ZeroVector;
  static const ON_3dVector XAxis;
  static const ON_3dVector YAxis;
  static const ON_3dVector ZAxis;

  // Same index rule as ON_3dPoint: anything other than 0 or 1 reads z.
  double operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  double& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  bool IsValid() const;
  bool IsZero() const { return x == 0 && y == 0 && z == 0; }
  // For example, (3,4,0) gives 5.
  double Length() const { return std::sqrt(x * x + y * y + z * z); }
  bool Unitize();
  ON_3dVector UnitVector() const;
  // Sets this to a unit vector perpendicular to v; false (unchanged) for a zero vector.
  bool PerpendicularTo(const ON_3dVector& v);
  // Applies the upper-left 3x3 part.
  void Transform(const ON_Xform& xform);
  ON_3dVector operator+(const ON_3dVector& v) const { return {x + v.x, y + v.y, z + v.z}; }
  ON_3dVector operator-(const ON_3dVector& v) const { return {x - v.x, y - v.y, z - v.z}; }
  ON_3dVector operator-() const { return {-x, -y, -z}; }
  ON_3dVector operator*(double s) const { return {x * s, y * s, z * s}; }
  // Vector times vector is the dot product, while vector times double (the line above) scales. For
  // example, (1,2,3)*(4,5,6) = 4+10+18 = 32.
  double operator*(const ON_3dVector& v) const { return x * v.x + y * v.y + z * v.z; }
  bool operator==(const ON_3dVector& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const ON_3dVector& v) const { return !(*this == v); }
};

// These are defined here, not in ON_3dPoint, because they need ON_3dVector's members, which exist
// only from this point on.
inline ON_3dPoint::ON_3dPoint(const ON_3dVector& v) : x(v.x), y(v.y), z(v.z) {}
inline ON_3dPoint ON_3dPoint::operator+(const ON_3dVector& v) const { return {x + v.x, y + v.y, z + v.z}; }
inline ON_3dPoint ON_3dPoint::operator-(const ON_3dVector& v) const { return {x - v.x, y - v.y, z - v.z}; }
inline ON_3dVector ON_3dPoint::operator-(const ON_3dPoint& p) const { return {x - p.x, y - p.y, z - p.z}; }

double ON_DotProduct(const ON_3dVector& a, const ON_3dVector& b);
ON_3dVector ON_CrossProduct(const ON_3dVector& a, const ON_3dVector& b);
// Non-zero vectors that are pairwise perpendicular within a small relative tolerance.
bool ON_IsOrthogonalFrame(const ON_3dVector& x, const ON_3dVector& y, const ON_3dVector& z);
