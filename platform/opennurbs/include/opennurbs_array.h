/*
 * Wraps std::vector behind int counts. Negative capacities and counts clamp to 0, At and Remove
 * check their index and give nullptr or do nothing, and operator[] does no check at all.
 */
#pragma once

#include <vector>

// Growable arrays with openNURBS' interface over std::vector.
template <class T>
class ON_SimpleArray {
 public:
  ON_SimpleArray() = default;
  // A capacity of -5 reserves 0, so the int never wraps into a huge size_t.
  explicit ON_SimpleArray(int capacity) { m_a.reserve(capacity > 0 ? capacity : 0); }

  int Count() const { return static_cast<int>(m_a.size()); }
  int Capacity() const { return static_cast<int>(m_a.capacity()); }
  void Reserve(int n) { m_a.reserve(n > 0 ? n : 0); }
  void SetCount(int n) { m_a.resize(n > 0 ? n : 0); }
  void Empty() { m_a.clear(); }
  // Unlike Empty, this also gives back the storage.
  void Destroy() { m_a.clear(); m_a.shrink_to_fit(); }
  void Append(const T& x) { m_a.push_back(x); }
  T& AppendNew() { m_a.emplace_back(); return m_a.back(); }
  void Remove(int i) { if (i >= 0 && i < Count()) m_a.erase(m_a.begin() + i); }
  T* Array() { return m_a.data(); }
  const T* Array() const { return m_a.data(); }
  // Out of range, including -1, yields nullptr instead of undefined access.
  T* At(int i) { return (i >= 0 && i < Count()) ? &m_a[i] : nullptr; }
  const T* At(int i) const { return (i >= 0 && i < Count()) ? &m_a[i] : nullptr; }
  T* Last() { return m_a.empty() ? nullptr : &m_a.back(); }
  // Unchecked, so callers must keep 0 <= i < Count().
  T& operator[](int i) { return m_a[i]; }
  const T& operator[](int i) const { return m_a[i]; }
  auto begin() { return m_a.begin(); }
  auto end() { return m_a.end(); }
  auto begin() const { return m_a.begin(); }
  auto end() const { return m_a.end(); }

 private:
  std::vector<T> m_a;
};

// Both aliases are the same vector-backed array, so element lifetimes follow std::vector rules.
template <class T>
using ON_ClassArray = ON_SimpleArray<T>;
template <class T>
using ON_ObjectArray = ON_SimpleArray<T>;
