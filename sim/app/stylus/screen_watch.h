// Looks at the glass as the person holding the stylus would: is a calibration cross shown,
// and where; has the calibration said it is done; is the drawing page up, and in which pen
// colour. Reads the panel's frame memory in its physical orientation (480 x 800), which is
// the orientation the touch screens run in.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/devices/nt35510.h"

namespace simapp {

struct GlassSpot
{
  int x = 0, y = 0;
  bool operator==(const GlassSpot &) const = default;
};

class ScreenWatch
{
public:
  static constexpr std::uint16_t kWhite = 0xFFFF;
  static constexpr std::uint16_t kBlue = 0x001F;
  static constexpr std::uint16_t kRed = 0xF800;
  // The cross marker: a 26-pixel bar each way through its centre (12 to one side, 13 to
  // the other), in red.
  static constexpr int kBarBefore = 12;
  static constexpr int kBarLength = 26;
  // The pen colour box of the drawing page, a point inside it.
  static constexpr GlassSpot kPenBox{441, 10};

  explicit ScreenWatch(const sim::Nt35510 &panel) : panel_(panel) {}

  // The centre of a red cross on the glass, if one is shown; with several, the topmost.
  std::optional<GlassSpot> find_cross() const;
  // "Touch Screen Adjust OK!": blue text in rows 110 to 126 of a white page.
  bool shows_adjust_ok() const;
  // The drawing page: blue title and footer bars, the "RST" label at the top right.
  bool shows_drawing_page() const;
  // The colour of the pen box (meaningful on the drawing page).
  std::uint16_t pen_colour() const { return pixel(kPenBox.x, kPenBox.y); }

  std::uint16_t pixel(int x, int y) const { return panel_.pixel(x, y); }
  sim::Time last_change() const { return panel_.last_change(); }

private:
  bool cross_at(int x, int y, GlassSpot &centre) const;
  // Pixels of `colour` beyond (x, y) in the direction (dx, dy), counted up to kBarLength.
  int run_length(int x, int y, int dx, int dy, std::uint16_t colour) const;
  int count(int x0, int y0, int x1, int y1, std::uint16_t colour) const;

  const sim::Nt35510 &panel_;
};

} // namespace simapp
