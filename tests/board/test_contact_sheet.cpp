// The contact sheet's thumbnails: each pixel the mean of its 4 x 4 block of the glass,
// channel by channel, in the block's place, up to the last column and row.
#include <gtest/gtest.h>

#include "sim/app/outputs/contact_sheet.h"

namespace {

using simapp::ContactSheet;

TEST(ContactSheet, ThumbnailPixelIsItsBlocksMeanPerChannel)
{
  sim::GlassImage glass;
  constexpr int kW = sim::GlassImage::kWidth, kH = sim::GlassImage::kHeight;
  // Every byte a different function of its place, so that a block taken from the wrong
  // columns, rows or channel gives another mean.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c)
        glass.rgb[(std::size_t(y) * kW + std::size_t(x)) * 3 + std::size_t(c)] =
            std::uint8_t((x * 7 + y * 13 + c * 101 + (x * y) % 17) & 0xFF);
  ContactSheet sheet;
  sheet.add(sim::Picture{1, 0, "settled", 0, 0, 0, &glass});
  const ContactSheet::Page page = sheet.compose();
  const int gap = (page.width - ContactSheet::kThumbW) / 2; // one thumbnail, a gap each side
  ASSERT_GT(gap, 0);
  for (int ty : {0, 1, 77, ContactSheet::kThumbH - 1})
    for (int tx : {0, 1, 58, ContactSheet::kThumbW - 1})
      for (int c = 0; c < 3; ++c) {
        unsigned sum = 0;
        for (int dy = 0; dy < 4; ++dy)
          for (int dx = 0; dx < 4; ++dx)
            sum += glass.rgb[(std::size_t(ty * 4 + dy) * kW + std::size_t(tx * 4 + dx)) * 3 + std::size_t(c)];
        const std::size_t at = (std::size_t(gap + ty) * std::size_t(page.width) + std::size_t(gap + tx)) * 3;
        EXPECT_EQ(page.rgb[at + std::size_t(c)], sum / 16)
            << "thumbnail pixel " << tx << "," << ty << " channel " << c;
      }
}

} // namespace
