// Rhino 8: colour texts of float colours (physically based materials).
#include <gtest/gtest.h>

#include <limits>

#include "nimbMaterialRecord.h"

TEST(ColorToHex, ScalesRoundsAndClampsEveryChannel) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    ON_4fColor color;
    const wchar_t* text;
  } cases[] = {{{1.0f, 0.5f, 0.0f}, L"#FF8000"},  {{1.2f, 0.0f, 0.0f}, L"#FF0000"},
               {{-0.5f, 0.0f, 1.0f}, L"#0000FF"}, {{nan, 1.0f, nan}, L"#00FF00"},
               {{0.0f, 0.0f, 0.0f}, L"#000000"},  {{1.0f / 255, 254.0f / 255, 1.0f}, L"#01FEFF"}};
  for (const auto& c : cases) EXPECT_EQ(colorToHex(c.color), c.text);
}
