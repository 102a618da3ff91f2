#include "contact_sheet.h"

#include <array>
#include <cstdio>

#include "sim/core/png_writer.h"

// The labels use the firmware's own 8 x 16 font (least significant bit leftmost).
extern const unsigned char asc2_1608[95][16];

namespace simapp {
namespace {

constexpr int kGap = 8;
constexpr int kLabelH = 20;

void draw_text(std::vector<std::uint8_t> &rgb, int width, int x, int y, const std::string &text)
{
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7E)
      c = '?';
    const unsigned char *glyph = asc2_1608[c - 0x20];
    for (int row = 0; row < 16; ++row)
      for (int col = 0; col < 8; ++col)
        if ((glyph[row] >> col) & 1U) {
          std::uint8_t *p = &rgb[(std::size_t(y + row) * std::size_t(width) + std::size_t(x + col)) * 3];
          p[0] = p[1] = p[2] = 0x20;
        }
    x += 8;
  }
}

} // namespace

void ContactSheet::add(const sim::Picture &picture)
{
  Thumb t;
  t.rgb.resize(std::size_t(kThumbW) * kThumbH * 3);
  const std::uint8_t *src = picture.image->rgb.data();
  constexpr std::size_t kRow = std::size_t(sim::GlassImage::kWidth) * 3;
  // Each thumbnail pixel is the mean of a kScale x kScale block, channel by channel: the
  // block's rows are added byte by byte, then each byte to the kScale - 1 of its channel
  // to its right; both loops run over whole rows, which the compiler does many at a time.
  static_assert(kScale == 4, "the columns of a block are added as four");
  // Whole rows, a multiple of the vector width: the last blocks read zeros past the row.
  std::array<std::uint16_t, kRow + 16> rows{};
  std::array<std::uint16_t, kRow> blocks;
  for (int ty = 0; ty < kThumbH; ++ty) {
    const std::uint8_t *s = src + std::size_t(ty * kScale) * kRow;
    for (std::size_t i = 0; i < kRow; ++i)
      rows[i] = s[i];
    for (int dy = 1; dy < kScale; ++dy) {
      s += kRow;
      for (std::size_t i = 0; i < kRow; ++i)
        rows[i] = std::uint16_t(rows[i] + s[i]);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i)
      blocks[i] = std::uint16_t(rows[i] + rows[i + 3] + rows[i + 6] + rows[i + 9]);
    std::uint8_t *out = &t.rgb[std::size_t(ty) * kThumbW * 3];
    for (int tx = 0; tx < kThumbW; ++tx)
      for (int c = 0; c < 3; ++c)
        out[tx * 3 + c] = std::uint8_t(blocks[std::size_t(tx * kScale * 3 + c)] / (kScale * kScale));
  }
  char label[32];
  std::snprintf(label, sizeof label, "%03d %.3fs", picture.index, sim::to_seconds(picture.time));
  t.label = label;
  thumbs_.push_back(std::move(t));
}

ContactSheet::Page ContactSheet::compose() const
{
  const int n = int(thumbs_.size());
  const int cols = n < kColumns ? n : kColumns;
  const int rows = (n + kColumns - 1) / kColumns;
  const int cell_w = kThumbW + kGap, cell_h = kThumbH + kLabelH + kGap;
  const int width = cols * cell_w + kGap, height = rows * cell_h + kGap;
  Page page{width, height, std::vector<std::uint8_t>(std::size_t(width) * std::size_t(height) * 3, 0xD8)};
  std::vector<std::uint8_t> &rgb = page.rgb;
  for (int i = 0; i < n; ++i) {
    const int x0 = kGap + (i % kColumns) * cell_w, y0 = kGap + (i / kColumns) * cell_h;
    const Thumb &t = thumbs_[std::size_t(i)];
    for (int y = 0; y < kThumbH; ++y)
      for (int x = 0; x < kThumbW * 3; ++x)
        rgb[(std::size_t(y0 + y) * std::size_t(width)) * 3 + std::size_t(x0) * 3 + std::size_t(x)] =
            t.rgb[std::size_t(y) * kThumbW * 3 + std::size_t(x)];
    draw_text(rgb, width, x0, y0 + kThumbH + 2, t.label);
  }
  return page;
}

void ContactSheet::write(std::FILE *file, const std::string &name) const
{
  if (thumbs_.empty())
    return;
  const Page page = compose();
  sim::write_png_rgb(file, name, page.width, page.height, page.rgb);
}

} // namespace simapp
