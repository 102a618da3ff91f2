#include "screen_names.h"

#include <cstdint>

// The firmware's own 8 x 16 font (least significant bit leftmost), as the title is drawn in it.
extern const unsigned char asc2_1608[95][16];

namespace simapp {
namespace {

constexpr int kTop = 2;  // the title's first row
constexpr int kStep = 4; // the firmware centres 8-pixel cells: every start is a multiple of 4

// The glass seen as a page in one of the four orientations the firmware draws in.
struct Page
{
  const sim::GlassImage &glass;
  int turn; // quarter turns
  int width() const { return turn % 2 ? sim::GlassImage::kHeight : sim::GlassImage::kWidth; }
  const std::uint8_t *at(int x, int y) const
  {
    constexpr int kW = sim::GlassImage::kWidth, kH = sim::GlassImage::kHeight;
    const int gx = turn == 0 ? x : turn == 1 ? kW - 1 - y : turn == 2 ? kW - 1 - x : y;
    const int gy = turn == 0 ? y : turn == 1 ? x : turn == 2 ? kH - 1 - y : kH - 1 - x;
    return &glass.rgb[(std::size_t(gy) * kW + std::size_t(gx)) * 3];
  }
};

bool white(const std::uint8_t *p) { return p[0] > 0xF0 && p[1] > 0xF0 && p[2] > 0xF0; }
bool blue(const std::uint8_t *p) { return p[0] < 0x10 && p[1] < 0x10 && p[2] > 0xF0; }

// The character among "0123456789:" drawn whole at column x of the title, or 0.
char glyph_at(const Page &page, int x)
{
  for (char c : {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', ':'}) {
    const unsigned char *glyph = asc2_1608[c - 0x20];
    bool same = true;
    for (int row = 0; row < 16 && same; ++row)
      for (int col = 0; col < 8 && same; ++col) {
        const std::uint8_t *p = page.at(x + col, kTop + row);
        same = ((glyph[row] >> col) & 1U) ? white(p) : blue(p);
      }
    if (same)
      return c;
  }
  return 0;
}

int number_on(const Page &page)
{
  const int width = page.width();
  if (!blue(page.at(0, 0)) || !blue(page.at(width - 1, kTop + 16)))
    return 0; // no title bar
  for (int x = 0; x + 16 <= width; x += kStep) {
    int number = 0, digits = 0, cell = x;
    for (char c; cell + 8 <= width && (c = glyph_at(page, cell)) >= '0' && c <= '9' && digits < 4;
         cell += 8) {
      number = number * 10 + (c - '0');
      ++digits;
    }
    if (digits > 0 && cell + 8 <= width && glyph_at(page, cell) == ':')
      return number;
  }
  return 0;
}

} // namespace

int title_number(const sim::GlassImage &g)
{
  for (int turn = 0; turn < 4; ++turn)
    if (const int n = number_on(Page{g, turn}))
      return n;
  return 0;
}
std::string screen_name(const sim::GlassImage &glass)
{
  const int n = title_number(glass);
  return n > 0 ? "test " + std::to_string(n) : std::string();
}

} // namespace simapp
