#include "screen_watch.h"

namespace simapp {
namespace {

constexpr int kWidth = sim::Nt35510::kWidth;
constexpr int kHeight = sim::Nt35510::kHeight;
// A horizontal bar of 26 pixels always covers one of every 8 columns at least three times.
constexpr int kSampleStep = 8;

} // namespace

int ScreenWatch::run_length(int x, int y, int dx, int dy, std::uint16_t colour) const
{
  // Longer than a bar is no cross: a red screen would otherwise cost a whole row a look.
  int n = 0;
  for (x += dx, y += dy;
       n < kBarLength && x >= 0 && x < kWidth && y >= 0 && y < kHeight && pixel(x, y) == colour;
       x += dx, y += dy)
    ++n;
  return n;
}

int ScreenWatch::count(int x0, int y0, int x1, int y1, std::uint16_t colour) const
{
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      n += pixel(x, y) == colour;
  return n;
}

// (x, y) is red: is it on the horizontal bar of a cross, and where is the centre?
bool ScreenWatch::cross_at(int x, int y, GlassSpot &centre) const
{
  const int left = x - run_length(x, y, -1, 0, kRed);
  const int right = x + run_length(x, y, 1, 0, kRed);
  if (right - left + 1 != kBarLength)
    return false;
  const int cx = left + kBarBefore;
  const int top = y - run_length(cx, y, 0, -1, kRed);
  const int bottom = y + run_length(cx, y, 0, 1, kRed);
  if (bottom - top + 1 != kBarLength || top + kBarBefore != y)
    return false;
  centre = {cx, y};
  return true;
}

std::optional<GlassSpot> ScreenWatch::find_cross() const
{
  GlassSpot centre;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; x += kSampleStep)
      if (pixel(x, y) == kRed && cross_at(x, y, centre))
        return centre;
  return std::nullopt;
}

bool ScreenWatch::shows_adjust_ok() const
{
  for (int x = 0; x < kWidth; x += 16)
    if (pixel(x, 5) != kWhite || pixel(x, kHeight - 5) != kWhite)
      return false; // a test page's bars, or not a page at all
  return count(30, 110, 230, 126, kBlue) >= 200;
}

bool ScreenWatch::shows_drawing_page() const
{
  if (pixel(2, 2) != kBlue || pixel(340, 10) != kBlue || pixel(2, kHeight - 10) != kBlue ||
      pixel(kWidth - 3, kHeight - 10) != kBlue)
    return false;
  return count(kWidth - 23, 0, kWidth - 1, 15, kWhite) >= 15; // "RST" in white on the bar
}

} // namespace simapp
