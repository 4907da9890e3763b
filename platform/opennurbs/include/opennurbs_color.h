#pragma once

// An 8-bit colour. Stored as 0xAABBGGRR, as in openNURBS (alpha 0 is opaque).
class ON_Color {
 public:
  ON_Color() = default;
  ON_Color(int red, int green, int blue, int alpha = 0);

  int Red() const { return static_cast<int>(m_color & 0xFF); }
  int Green() const { return static_cast<int>((m_color >> 8) & 0xFF); }
  int Blue() const { return static_cast<int>((m_color >> 16) & 0xFF); }
  int Alpha() const { return static_cast<int>((m_color >> 24) & 0xFF); }
  void SetRGB(int red, int green, int blue) { *this = ON_Color(red, green, blue, Alpha()); }
  bool operator==(const ON_Color& o) const { return m_color == o.m_color; }
  bool operator!=(const ON_Color& o) const { return m_color != o.m_color; }

  static const ON_Color Black;
  static const ON_Color White;

 private:
  unsigned int m_color = 0;
};

// A colour of four floats, nominally 0..1 but unclamped (physically based colours may leave the range).
class ON_4fColor {
 public:
  ON_4fColor() = default;
  ON_4fColor(float red, float green, float blue, float alpha = 1.0f) : m_r(red), m_g(green), m_b(blue), m_a(alpha) {}
  // Channels divided by 255; alpha 1 is opaque.
  explicit ON_4fColor(const ON_Color& c);

  float Red() const { return m_r; }
  float Green() const { return m_g; }
  float Blue() const { return m_b; }
  float Alpha() const { return m_a; }
  // Back to 8 bits, each channel clamped to 0..255 and rounded.
  ON_Color ToColor() const;

 private:
  float m_r = 0, m_g = 0, m_b = 0, m_a = 1;
};
