#pragma once

#include "opennurbs_point.h"

class ON_Xform;

// An empty box has its minimum above its maximum, as in openNURBS, and is not valid.
class ON_BoundingBox {
 public:
  ON_3dPoint m_min{1.0, 0.0, 0.0};
  ON_3dPoint m_max{-1.0, 0.0, 0.0};

  ON_BoundingBox() = default;
  ON_BoundingBox(const ON_3dPoint& min, const ON_3dPoint& max) : m_min(min), m_max(max) {}
  static const ON_BoundingBox EmptyBoundingBox;

  bool IsValid() const;
  bool IsEmpty() const { return !IsValid(); }
  void Destroy() { *this = ON_BoundingBox(); }
  bool Set(const ON_3dPoint& p, bool growBox);
  void Union(const ON_BoundingBox& other);
  ON_3dPoint Min() const { return m_min; }
  ON_3dPoint Max() const { return m_max; }
  ON_3dPoint Center() const;
  ON_3dVector Diagonal() const { return m_max - m_min; }
  bool Transform(const ON_Xform& xform);
  // Exact comparison of the corners.
  bool operator==(const ON_BoundingBox& o) const { return m_min == o.m_min && m_max == o.m_max; }
  bool operator!=(const ON_BoundingBox& o) const { return !(*this == o); }
};
