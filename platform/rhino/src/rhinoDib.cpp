// Images in memory and their PNG files (the shared PNG writer).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <string>

#include "rhinoSdk.h"
#include "softRaster.h"

// Takes 24 or 32 bits only and at most 64 Mi pixels: 8192 x 8192 = 67,108,864 passes, 8193 x 8192
// fails. Pixels are rows without padding, zero-filled, so a 32-bit image starts with alpha 0.
bool CRhinoDib::CreateDib(int width, int height, int bitsPerPixel, bool) {
  if (width <= 0 || height <= 0 || (bitsPerPixel != 24 && bitsPerPixel != 32)) return false;
  if (static_cast<long long>(width) * height > 64LL * 1024 * 1024) return false;
  m_width = width;
  m_height = height;
  m_bpp = bitsPerPixel;
  m_pixels.assign(static_cast<std::size_t>(width) * height * (bitsPerPixel / 8), 0);
  return true;
}

// Coordinates outside the image are ignored; bytes are stored R, G, B, and on 32-bit images alpha
// is set to 255.
void CRhinoDib::SetPixel(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  std::uint8_t* p = &m_pixels[(static_cast<std::size_t>(y) * m_width + x) * (m_bpp / 8)];
  p[0] = r;
  p[1] = g;
  p[2] = b;
  if (m_bpp == 32) p[3] = 255;
}

// Outside the image the outputs are left untouched, so callers must initialise them.
void CRhinoDib::GetPixel(int x, int y, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  const std::uint8_t* p = &m_pixels[(static_cast<std::size_t>(y) * m_width + x) * (m_bpp / 8)];
  if (r) *r = p[0];
  if (g) *g = p[1];
  if (b) *b = p[2];
}

#if NIMB_RHINO_VERSION >= 8
bool CRhinoDib::Resize(int width, int height, int algorithm) {
  if (IsEmpty() || width <= 0 || height <= 0) return false;
  CRhinoDib out;
  if (!out.CreateDib(width, height, m_bpp)) return false;
  const double sx = static_cast<double>(m_width) / width, sy = static_cast<double>(m_height) / height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0};
      int count = 0;
      // Nearest sampling at the pixel centre when asked for (algorithm 0) or when neither axis
      // shrinks; e.g. 4 to 2 pixels wide gives sx = 2, and x = 0 reads source column int(0.5 * 2)
      // = 1.
      if (algorithm == 0 || (sx <= 1.0 && sy <= 1.0)) {
        int px = std::min(m_width - 1, static_cast<int>((x + 0.5) * sx));
        int py = std::min(m_height - 1, static_cast<int>((y + 0.5) * sy));
        std::uint8_t c[3];
        GetPixel(px, py, &c[0], &c[1], &c[2]);
        for (int k = 0; k < 3; ++k) sum[k] = c[k];
        count = 1;
      } else {
        // Average of the source pixels the new pixel covers.
        int x0 = static_cast<int>(x * sx), x1 = std::max(x0 + 1, static_cast<int>(std::ceil((x + 1) * sx)));
        // Box ranges: for 3 to 2 pixels, sx = 1.5, so x = 0 covers columns 0 to 1 and x = 1 covers
        // columns 1 to 2; each range spans at least one pixel.
        int y0 = static_cast<int>(y * sy), y1 = std::max(y0 + 1, static_cast<int>(std::ceil((y + 1) * sy)));
        for (int py = y0; py < std::min(y1, m_height); ++py) {
          for (int px = x0; px < std::min(x1, m_width); ++px) {
            std::uint8_t c[3];
            GetPixel(px, py, &c[0], &c[1], &c[2]);
            for (int k = 0; k < 3; ++k) sum[k] += c[k];
            ++count;
          }
        }
      }
      // Guards the division when a box range lies wholly outside the source.
      if (count == 0) count = 1;
      out.SetPixel(x, y, static_cast<std::uint8_t>(sum[0] / count + 0.5),
                   static_cast<std::uint8_t>(sum[1] / count + 0.5), static_cast<std::uint8_t>(sum[2] / count + 0.5));
    }
  }
  *this = std::move(out);
  return true;
}
#endif

// Only a ".png" extension, in any letter case, is written; the int argument is unused and the path
// is narrowed through ON_String.
bool CRhinoDib::WriteToFile(const wchar_t* path, int) const {
  if (path == nullptr || IsEmpty()) return false;
  std::wstring wide(path);
  auto dot = wide.find_last_of(L'.');
  std::wstring ext = dot == std::wstring::npos ? L"" : wide.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  if (ext != L".png") return false;
  std::string file = ON_String(ON_wString(path)).str();
  return softraster::writePng(file, m_width, m_height, m_bpp / 8, m_pixels.data());
}
