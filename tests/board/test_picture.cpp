// The logo picture: its size, its byte order and that it holds a real image on the
// white page colour.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <set>

#include "pic.h"

namespace test {
namespace {

constexpr int kW = PIC_QUORVEL_W;
constexpr int kH = PIC_QUORVEL_H;

// The pixel at (x, y): two bytes, low byte first.
std::uint16_t pixel(int x, int y)
{
  const std::size_t i = 2 * (static_cast<std::size_t>(y) * kW + x);
  return static_cast<std::uint16_t>(gImage_quorvel[i] | (gImage_quorvel[i + 1] << 8));
}

// Channels scaled to 0..255 so that they compare with each other.
int red(std::uint16_t c) { return ((c >> 11) & 0x1F) * 255 / 31; }
int green(std::uint16_t c) { return ((c >> 5) & 0x3F) * 255 / 63; }
int blue(std::uint16_t c) { return (c & 0x1F) * 255 / 31; }

TEST(Picture, Is360By100PixelsOfTwoBytes)
{
  EXPECT_EQ(kW, 360);
  EXPECT_EQ(kH, 100);
  EXPECT_EQ(sizeof(gImage_quorvel), 72000u);
  EXPECT_EQ(sizeof(gImage_quorvel), std::size_t{2} * kW * kH);
}

TEST(Picture, BorderIsThePageWhite)
{
  // The logo is drawn on white, so the picture's edge blends into the test page.
  for (int x = 0; x < kW; ++x) {
    ASSERT_EQ(pixel(x, 0), 0xFFFF) << "top row, x " << x;
    ASSERT_EQ(pixel(x, kH - 1), 0xFFFF) << "bottom row, x " << x;
  }
  for (int y = 0; y < kH; ++y) {
    ASSERT_EQ(pixel(0, y), 0xFFFF) << "left column, y " << y;
    ASSERT_EQ(pixel(kW - 1, y), 0xFFFF) << "right column, y " << y;
  }
}

TEST(Picture, IsARealAntialiasedPicture)
{
  std::set<std::uint16_t> colours;
  int inked = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const std::uint16_t c = pixel(x, y);
      colours.insert(c);
      inked += c != 0xFFFF;
    }
  EXPECT_GT(colours.size(), 64u); // edge shades, not a handful of flat colours
  EXPECT_GT(inked, kW * kH / 10);
  EXPECT_LT(inked, kW * kH * 3 / 4);
}

TEST(Picture, BadgeAtTheLeftIsDarkBlueAsDecodedLowByteFirst)
{
  // Inside the emblem, left of its ring: navy. With the two bytes of each word read the
  // other way round this would not come out blue.
  const std::uint16_t c = pixel(16, kH / 2);
  EXPECT_GT(blue(c), red(c) + 40) << std::hex << c;
  EXPECT_GT(blue(c), green(c) + 40) << std::hex << c;
  EXPECT_LT(red(c) + green(c) + blue(c), 3 * 128) << std::hex << c;
}

TEST(Picture, EmblemHoldsPureRedGreenAndBlueMarks)
{
  // The emblem's sub-pixel bars: each primary appears as a strongly dominant channel,
  // which a swap of channels or of bytes would break for at least one of them.
  bool r = false, g = false, b = false;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW / 3; ++x) {
      const std::uint16_t c = pixel(x, y);
      r |= red(c) > 200 && green(c) < 80 && blue(c) < 80;
      g |= green(c) > 150 && red(c) < 60 && blue(c) < 110;
      b |= blue(c) > 200 && red(c) < 60 && green(c) < 140;
    }
  EXPECT_TRUE(r);
  EXPECT_TRUE(g);
  EXPECT_TRUE(b);
}

} // namespace
} // namespace test
