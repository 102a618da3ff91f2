// The four orientations: the address-mode pair, the device record, and where a drawing
// lands on the physical glass.
#include "board_fixture.h"

#include <array>
#include <ostream>
#include <string>

namespace test {
namespace {

struct Orientation
{
  int dir;
  unsigned width, height;
  std::uint16_t mode;
};
void PrintTo(const Orientation &o, std::ostream *os) { *os << "orientation " << o.dir; }

const Orientation kOrientations[] = {
    {0, 480, 800, 0x00},
    {1, 800, 480, 0x60},
    {2, 480, 800, 0xC0},
    {3, 800, 480, 0xA0},
};

class LcdDirection : public BoardTest, public ::testing::WithParamInterface<Orientation>
{
};

TEST_P(LcdDirection, WritesTheAddressModeAndSetsTheSize)
{
  const Orientation o = GetParam();
  bring_up_panel();
  rec.clear();
  lcd_direction(std::uint8_t(o.dir));
  EXPECT_EQ(bus(), (std::vector<sim::BusAccess>{reg(0x3600), ram(o.mode)}));
  EXPECT_EQ(lcddev.width, o.width);
  EXPECT_EQ(lcddev.height, o.height);
  EXPECT_EQ(unsigned(lcddev.width) * lcddev.height, 384000u);
  EXPECT_EQ(lcddev.setxcmd, 0x2A00);
  EXPECT_EQ(lcddev.setycmd, 0x2B00);
  EXPECT_EQ(lcddev.wramcmd, 0x2C00);
  EXPECT_EQ(lcddev.rramcmd, 0x2E00);
  EXPECT_EQ(lcddev.dir, 0);
  EXPECT_EQ(board.panel().state().address_mode, o.mode);

  // The same call again sends the same pair again.
  rec.clear();
  lcd_direction(std::uint8_t(o.dir));
  EXPECT_EQ(bus(), (std::vector<sim::BusAccess>{reg(0x3600), ram(o.mode)}));
}

INSTANTIATE_TEST_SUITE_P(, LcdDirection, ::testing::ValuesIn(kOrientations),
                         [](const auto &info) { return "dir" + std::to_string(info.param.dir); });

TEST_F(BoardTest, DirectionOutOfRangeKeepsTheSizeAndPanel)
{
  bring_up_panel();
  lcd_direction(1);
  rec.clear();
  for (int d : {4, 5, 255}) {
    lcd_direction(std::uint8_t(d));
    EXPECT_TRUE(rec.bus.empty()) << "direction " << d;
    EXPECT_EQ(lcddev.width, 800);
    EXPECT_EQ(lcddev.height, 480);
  }
  EXPECT_EQ(board.panel().state().address_mode, 0x60);
}

TEST_F(BoardTest, DirectionOutOfRangeSetsAZeroedRecordsCommands)
{
  board_setup();
  rec.clear();
  lcd_direction(4);
  EXPECT_TRUE(rec.bus.empty());
  EXPECT_EQ(lcddev.setxcmd, 0x2A00);
  EXPECT_EQ(lcddev.setycmd, 0x2B00);
  EXPECT_EQ(lcddev.wramcmd, 0x2C00);
  EXPECT_EQ(lcddev.rramcmd, 0x2E00);
  EXPECT_EQ(lcddev.width, 0);
  EXPECT_EQ(lcddev.height, 0);
}

// ---- what the glass shows ------------------------------------------------------------

// Where a logical pixel lands on the 480 x 800 glass, for each way the picture can sit.
enum class Placement
{
  AsDrawn,
  Clockwise,        // the drawing turned a quarter turn clockwise
  CounterClockwise, // a quarter turn the other way
  HalfTurn,
};

struct Glass
{
  int x, y;
};

Glass place(Placement p, unsigned w, unsigned h, int x, int y)
{
  switch (p) {
  case Placement::AsDrawn:
    return {x, y};
  case Placement::HalfTurn:
    return {int(w) - 1 - x, int(h) - 1 - y};
  case Placement::Clockwise: // logical height runs along the glass's width
    return {int(h) - 1 - y, x};
  case Placement::CounterClockwise:
    return {y, int(w) - 1 - x};
  }
  return {0, 0};
}

// An asymmetric drawing: a red 4 x 4 marker at the top-left, a green dot ten pixels to
// its right and a blue one ten pixels below it, a yellow bar along the top edge and a
// magenta dot at the bottom-right, on black.
std::uint16_t drawing(unsigned w, unsigned h, unsigned x, unsigned y)
{
  if (x < 4 && y < 4)
    return RED;
  if (x == 10 && y == 0)
    return GREEN;
  if (x == 0 && y == 10)
    return BLUE;
  if (y < 2 && x >= 20)
    return YELLOW;
  if (x == w - 1 && y == h - 1)
    return MAGENTA;
  return BLACK;
}

void draw(unsigned w, unsigned h)
{
  lcd_clear(BLACK);
  lcd_setwindows(0, 0, 3, 3);
  for (int i = 0; i < 16; ++i)
    lcd_writedata_16bit(RED);
  POINT_COLOR = GREEN;
  lcd_drawpoint(10, 0);
  POINT_COLOR = BLUE;
  lcd_drawpoint(0, 10);
  lcd_setwindows(20, 0, std::uint16_t(w - 1), 1);
  for (unsigned i = 0; i < 2 * (w - 20); ++i)
    lcd_writedata_16bit(YELLOW);
  POINT_COLOR = MAGENTA;
  lcd_drawpoint(std::uint16_t(w - 1), std::uint16_t(h - 1));
}

std::array<std::uint8_t, 3> rgb_of(const sim::GlassImage &g, Glass at)
{
  const std::size_t i = (std::size_t(at.y) * sim::GlassImage::kWidth + std::size_t(at.x)) * 3;
  return {g.rgb[i], g.rgb[i + 1], g.rgb[i + 2]};
}

// The pure colours of the drawing as the glass shows them.
std::array<std::uint8_t, 3> rgb_of(std::uint16_t c)
{
  return {std::uint8_t((c & 0xF800) ? 0xFF : 0), std::uint8_t((c & 0x07E0) ? 0xFF : 0),
          std::uint8_t((c & 0x001F) ? 0xFF : 0)};
}

// Draws in orientation `dir` and tells how the drawing sits on the glass; checks every
// glass pixel against that placement.
Placement drawn_placement(sim::Board &board, int dir)
{
  lcd_direction(std::uint8_t(dir));
  const unsigned w = lcddev.width, h = lcddev.height;
  draw(w, h);
  HAL_GPIO_WritePin(LCD_BL_GPIO_Port, LCD_BL_Pin, GPIO_PIN_SET);
  EXPECT_TRUE(board.glass_lit());
  sim::GlassImage glass;
  board.render_glass(glass);

  // The marker decides the candidate; the whole picture must then agree with it.
  const std::array<std::uint8_t, 3> red = rgb_of(RED);
  Placement found = Placement::AsDrawn;
  bool any = false;
  for (Placement p :
       {Placement::AsDrawn, Placement::Clockwise, Placement::CounterClockwise, Placement::HalfTurn}) {
    if ((p == Placement::AsDrawn || p == Placement::HalfTurn) != (w == 480))
      continue;
    const Glass m = place(p, w, h, 0, 0);
    const Glass g = place(p, w, h, 10, 0);
    const Glass b = place(p, w, h, 0, 10);
    if (rgb_of(glass, m) == red && rgb_of(glass, g) == rgb_of(GREEN) && rgb_of(glass, b) == rgb_of(BLUE)) {
      found = p;
      any = true;
      break;
    }
  }
  EXPECT_TRUE(any) << "orientation " << dir << ": the markers sit in no rotated arrangement (mirrored?)";
  if (!any)
    return found;

  std::size_t wrong = 0;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x)
      wrong += rgb_of(glass, place(found, w, h, int(x), int(y))) != rgb_of(drawing(w, h, x, y));
  EXPECT_EQ(wrong, 0u) << "orientation " << dir;
  return found;
}

TEST_F(BoardTest, EachOrientationDrawsRotatedNeverMirrored)
{
  bring_up_panel();
  EXPECT_EQ(drawn_placement(board, 0), Placement::AsDrawn);
  EXPECT_EQ(drawn_placement(board, 2), Placement::HalfTurn);
  const Placement quarter = drawn_placement(board, 1);
  const Placement three_quarters = drawn_placement(board, 3);
  EXPECT_NE(quarter, Placement::AsDrawn);
  EXPECT_NE(three_quarters, Placement::AsDrawn);
  EXPECT_NE(quarter, three_quarters) << "orientations 1 and 3 must turn the picture in opposite senses";
  EXPECT_EQ(board.panel().unknown_count(), 0u);
}

} // namespace
} // namespace test
