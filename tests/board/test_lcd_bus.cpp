// The panel driver's primitive operations: the colours, windows, the cursor, one pixel and
// the full-screen clear, as bus traffic and as the panel's memory sees them.
#include "board_fixture.h"

#include <sstream>
#include <string>

namespace test {
namespace {

// The eight address pairs and the memory-write command of a window, from its corners.
std::vector<sim::BusAccess> window(unsigned x0, unsigned y0, unsigned x1, unsigned y1)
{
  // Each coordinate is split into a high and a low byte, and each byte goes out as a register
  // store followed by a data store. For x1 = 479 (0x01DF) that gives 0x01 at 0x2A02 and 0xDF at
  // 0x2A03. The result has 17 accesses: eight pairs and the closing command.
  return {reg(0x2A00), ram(std::uint16_t(x0 >> 8)), reg(0x2A01), ram(x0 & 0xFF),
          reg(0x2A02), ram(std::uint16_t(x1 >> 8)), reg(0x2A03), ram(x1 & 0xFF),
          reg(0x2B00), ram(std::uint16_t(y0 >> 8)), reg(0x2B01), ram(y0 & 0xFF),
          reg(0x2B02), ram(std::uint16_t(y1 >> 8)), reg(0x2B03), ram(y1 & 0xFF),
          reg(0x2C00)};
}

class LcdBus : public BoardTest
{
protected:
  void SetUp() override
  {
    bring_up_panel();
    // Bring-up itself drives the bus, so the recording is emptied after it; the exact comparisons
    // below would otherwise start with start-up traffic.
    rec.clear();
  }
};

// Runs on BoardTest rather than LcdBus, because start-up fills lcddev and the initial zeros could
// no longer be seen.
TEST_F(BoardTest, ColoursAndDeviceRecordStartAtInitialValues)
{
  EXPECT_EQ(POINT_COLOR, 0x0000);
  EXPECT_EQ(BACK_COLOR, 0xFFFF);
  EXPECT_EQ(lcddev.width, 0);
  EXPECT_EQ(lcddev.height, 0);
  EXPECT_EQ(lcddev.id, 0);
  EXPECT_EQ(lcddev.dir, 0);
  EXPECT_EQ(lcddev.wramcmd, 0);
  EXPECT_EQ(lcddev.rramcmd, 0);
  EXPECT_EQ(lcddev.setxcmd, 0);
  EXPECT_EQ(lcddev.setycmd, 0);
}

TEST(LcdColours, NamedColoursHaveTheirPanelValues)
{
  // The values are 5-6-5 words: RED 0xF800 is the top five bits, GREEN 0x07E0 the middle six, BLUE
  // 0x001F the low five. Some names share a value, such as BRED and MAGENTA, so a colour read back
  // does not identify its name.
  const struct
  {
    std::uint16_t value, want;
  } cases[] = {
      {WHITE, 0xFFFF},     {BLACK, 0x0000},    {BLUE, 0x001F},       {BRED, 0xF81F},      {GRED, 0xFFE0},
      {GBLUE, 0x07FF},     {RED, 0xF800},      {MAGENTA, 0xF81F},    {GREEN, 0x07E0},     {CYAN, 0x7FFF},
      {YELLOW, 0xFFE0},    {BROWN, 0xBC40},    {BRRED, 0xFC07},      {GRAY, 0x8430},      {DARKBLUE, 0x01CF},
      {LIGHTBLUE, 0x7D7C}, {GRAYBLUE, 0x5458}, {LIGHTGREEN, 0x841F}, {LIGHTGRAY, 0xEF5B}, {LGRAY, 0xC618},
      {LGRAYBLUE, 0xA651}, {LBBLUE, 0x2B12},
  };
  for (const auto &c : cases)
    EXPECT_EQ(c.value, c.want) << std::hex << "want 0x" << c.want;
  EXPECT_EQ(LCD_W, 480);
  EXPECT_EQ(LCD_H, 800);
  EXPECT_EQ(USE_HORIZONTAL, 0);
}

TEST_F(LcdBus, WindowAndCursorSendStartEndBytesThenMemoryWrite)
{
  lcd_setwindows(0, 0, 479, 799);
  EXPECT_TRUE(same_bus(bus(), {reg(0x2A00), ram(0x00), reg(0x2A01), ram(0x00), reg(0x2A02), ram(0x01),
                               reg(0x2A03), ram(0xDF), reg(0x2B00), ram(0x00), reg(0x2B01), ram(0x00),
                               reg(0x2B02), ram(0x03), reg(0x2B03), ram(0x1F), reg(0x2C00)}));
  rec.clear();
  // The cursor is a window whose start and end coincide: 300 is 0x012C, so 0x01 and 0x2C are sent
  // once for the start and once for the end.
  lcd_setcursor(300, 5);
  EXPECT_TRUE(same_bus(bus(), {reg(0x2A00), ram(0x01), reg(0x2A01), ram(0x2C), reg(0x2A02), ram(0x01),
                               reg(0x2A03), ram(0x2C), reg(0x2B00), ram(0x00), reg(0x2B01), ram(0x05),
                               reg(0x2B02), ram(0x00), reg(0x2B03), ram(0x05), reg(0x2C00)}));
}

TEST_F(LcdBus, SingleAccessOperationsAreOneStoreEach)
{
  // This call makes two stores, register then value; the three after it make one each, which gives
  // five accesses. 0xBEEF must arrive whole, not split into bytes as window coordinates are.
  lcd_writereg(0x3500, 0x0001);
  lcd_writedata_16bit(0xBEEF);
  lcd_writeram_prepare();
  lcd_readram_prepare();
  EXPECT_TRUE(same_bus(bus(), {reg(0x3500), ram(0x0001), ram(0xBEEF), reg(0x2C00), reg(0x2E00)}));
}

TEST_F(LcdBus, PixelsAfterAWindowFillItRowByRow)
{
  lcd_setwindows(100, 200, 102, 201);
  // Six values fill a window three wide and two high: 1 to 3 land in row 200, then the column
  // returns to 100 and 4 to 6 land in row 201.
  for (std::uint16_t i = 1; i <= 6; ++i)
    lcd_writedata_16bit(i);
  const sim::Nt35510 &p = board.panel();
  EXPECT_EQ(p.pixel(100, 200), 1);
  EXPECT_EQ(p.pixel(101, 200), 2);
  EXPECT_EQ(p.pixel(102, 200), 3);
  EXPECT_EQ(p.pixel(100, 201), 4);
  EXPECT_EQ(p.pixel(102, 201), 6);
  // The pixels just right of and just below the window must still hold the 0 they had after
  // bring-up.
  EXPECT_EQ(p.pixel(103, 200), 0);
  EXPECT_EQ(p.pixel(100, 202), 0);
}

TEST_F(LcdBus, DrawPointUsesThePenColourAtTheMomentOfTheCall)
{
  POINT_COLOR = RED;
  lcd_drawpoint(7, 9);
  POINT_COLOR = BLUE;
  lcd_drawpoint(8, 9);
  EXPECT_EQ(POINT_COLOR, BLUE);

  // Each point costs its own one-pixel window plus one data store, 18 accesses, even though the
  // two points are neighbours.
  std::vector<sim::BusAccess> want = window(7, 9, 7, 9);
  want.push_back(ram(RED));
  const std::vector<sim::BusAccess> second = window(8, 9, 8, 9);
  want.insert(want.end(), second.begin(), second.end());
  want.push_back(ram(BLUE));
  EXPECT_TRUE(same_bus(bus(), want));
  EXPECT_EQ(board.panel().pixel(7, 9), RED);
  EXPECT_EQ(board.panel().pixel(8, 9), BLUE);
  EXPECT_EQ(board.panel().pixel(9, 9), 0);
}

// lcd_clear in a portrait and a landscape orientation.
class LcdClear : public LcdBus, public ::testing::WithParamInterface<int>
{
};

TEST_P(LcdClear, OpensTheFullWindowWritesEveryPixelOnce)
{
  const int dir = GetParam();
  lcd_direction(std::uint8_t(dir));
  const unsigned w = dir == 1 ? 800 : 480, h = dir == 1 ? 480 : 800;
  // Stops here if the orientation was not taken, since the window corners and both later checks
  // are built on this size.
  ASSERT_EQ(lcddev.width, w);
  rec.clear();

  lcd_clear(GREEN);

  const std::vector<sim::BusAccess> &got = rec.bus;
  // 17 window accesses plus 480 x 800 = 384000 pixels. The assertion also protects the slice
  // below, which needs at least 17 entries.
  ASSERT_EQ(got.size(), 17u + 384000u);
  EXPECT_TRUE(
      same_bus(std::vector<sim::BusAccess>(got.begin(), got.begin() + 17), window(0, 0, w - 1, h - 1)));
  // Mismatches are counted and checked once, so a wrong colour gives one failure instead of up to
  // 384000.
  std::size_t stray = 0;
  for (std::size_t i = 17; i < got.size(); ++i)
    stray += !(got[i] == ram(GREEN));
  EXPECT_EQ(stray, 0u);
  std::size_t wrong = 0;
  for (std::uint16_t v : board.panel().state().memory)
    wrong += v != GREEN;
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(board.panel().unknown_count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, LcdClear, ::testing::Values(0, 1));

} // namespace
} // namespace test
