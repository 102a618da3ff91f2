// Reading back from the panel: registers, the identification and single pixels.
#include "board_fixture.h"

#include <array>
#include <ostream>
#include <string>

namespace test {
namespace {

TEST(ColorTo565, KeepsTheTopBitsOfEachComponent)
{
  // Red and blue keep five bits and green six. For 0x12, 0x34, 0x56: 0x12 >> 3 = 2, 0x34 >> 2 = 13
  // and 0x56 >> 3 = 10, so 0x1000 + 0x01A0 + 0x000A = 0x11AA. The row 0x07, 0x03, 0x07 holds just
  // the dropped bits and gives 0; 0x08, 0x04, 0x08 holds the lowest kept ones.
  const struct
  {
    std::uint8_t r, g, b;
    std::uint16_t want;
  } cases[] = {
      {0xFF, 0xFF, 0xFF, 0xFFFF}, {0x12, 0x34, 0x56, 0x11AA}, {0x07, 0x03, 0x07, 0x0000},
      {0xF8, 0x00, 0x00, 0xF800}, {0x00, 0xFC, 0x00, 0x07E0}, {0x00, 0x00, 0xF8, 0x001F},
      {0x08, 0x04, 0x08, 0x0821}, {0xFF, 0x00, 0xFF, 0xF81F},
  };
  // The components are cast to int for the message because a std::uint8_t would be streamed as a
  // character.
  for (const auto &c : cases)
    EXPECT_EQ(color_to_565(c.r, c.g, c.b), c.want)
        << std::hex << int(c.r) << " " << int(c.g) << " " << int(c.b);
}

class LcdRead : public BoardTest
{
protected:
  void SetUp() override
  {
    bring_up_panel();
    rec.clear();
  }
  void plant(int x, int y, std::uint16_t v)
  {
    // Writes the panel's memory directly, with no bus traffic, so a read can be tested apart from
    // the drawing code. The index is row times physical width, so x and y match the driver's
    // coordinates in orientation 0. There is no range check; callers stay within 480 x 800.
    board.panel().mutable_state().memory[std::size_t(y) * sim::Nt35510::kWidth + std::size_t(x)] = v;
  }
};

TEST_F(LcdRead, ReadPointIsAOnePixelWindowThenDummyAndTwoWords)
{
  plant(40, 55, 0x11AA);
  EXPECT_EQ(lcd_readpoint(40, 55), 0x11AA);

  // 17 accesses set the one-pixel window, with 40 = 0x28 and 55 = 0x37, then come the read command
  // and three loads, 21 in total. The window still ends with the memory-write command, which the
  // read command follows.
  const std::vector<sim::BusAccess> want = {
      reg(0x2A00), ram(0x00),   reg(0x2A01), ram(0x28),   reg(0x2A02), ram(0x00),   reg(0x2A03),
      ram(0x28),   reg(0x2B00), ram(0x00),   reg(0x2B01), ram(0x37),   reg(0x2B02), ram(0x00),
      reg(0x2B03), ram(0x37),   reg(0x2C00), reg(0x2E00), rd(0),       rd(0),       rd(0)};
  const std::vector<sim::BusAccess> &got = rec.bus;
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].op, want[i].op) << "access " << i;
    // The rd(0) entries are placeholders: for loads the kind of access is compared, not the value.
    // The returned colour was checked above.
    if (want[i].op != sim::BusOp::ReadRam) {
      EXPECT_EQ(got[i].value, want[i].value) << "access " << i;
    }
  }
  // The short waits between the loads: they take longer than two loads back to back.
  const sim::Time gap1 = got[19].t - got[18].t, gap2 = got[20].t - got[19].t;
  // Measures two loads with nothing between them; the gaps taken from the first recording were
  // already copied out, so it can be cleared.
  rec.clear();
  lcd_read();
  lcd_read();
  ASSERT_EQ(rec.bus.size(), 2u);
  const sim::Time back_to_back = rec.bus[1].t - rec.bus[0].t;
  EXPECT_GT(gap1, back_to_back);
  EXPECT_GT(gap2, back_to_back);
  EXPECT_LT(gap1 + gap2, sim::from_us(4));
}

// Between the three loads of a pixel read the waits are delay_us(1): the timer started and
// stopped, no counter step waited for. Each gap on the bus is exactly that and one load.
TEST_F(LcdRead, PixelReadWaitsDelayOfOneMicrosecondBetweenLoads)
{
  lcd_readram_prepare();
  // Emptied after the read command, so the recording holds just the three loads and their indexes
  // are 0 to 2.
  rec.clear();
  lcd_readdata_16bit();
  ASSERT_EQ(rec.bus.size(), 3u);
  const sim::Time gap1 = rec.bus[1].t - rec.bus[0].t, gap2 = rec.bus[2].t - rec.bus[1].t;
  // The reference, in the same run: two loads with delay_us(1) between them.
  rec.clear();
  // The reference goes through the same load function and the same delay, which is why the gaps
  // can be compared for equality instead of within a tolerance.
  lcd_read();
  delay_us(1);
  lcd_read();
  ASSERT_EQ(rec.bus.size(), 2u);
  const sim::Time reference = rec.bus[1].t - rec.bus[0].t;
  EXPECT_EQ(gap1, reference);
  EXPECT_EQ(gap2, reference);
  // Less the firmware's own work before the load, as calibrated.
  const sim::Time load_work = sim::period_of(72'000'000) * board.mcu().fsmc.work()[sim::kWorkRead] / 100;
  EXPECT_LT(gap1 - load_work, sim::from_us(1)) << "no counter step in the wait";
  EXPECT_FALSE(board.mcu().tim6.running()) << "the timer is left stopped";
}

TEST_F(LcdRead, PlantedPixelsReadBackAsWritten)
{
  // Besides black, white and the pure components, 0x0821 has just the lowest bit of each component
  // set, 0x8410 just the highest, and 0x7BEF the complement of 0x8410. A bit lost or shifted while
  // the words are recombined changes at least one of them.
  const std::uint16_t colours[] = {0x0000, 0xFFFF, 0xF800, 0x07E0, 0x001F, 0x11AA, 0x0821, 0x8410, 0x7BEF};
  int x = 0;
  for (std::uint16_t c : colours)
    plant(x++, 799, c);
  // Starts again at column 0 so the reads visit the planted pixels in the same order.
  x = 0;
  for (std::uint16_t c : colours)
    EXPECT_EQ(lcd_readpoint(std::uint16_t(x++), 799), c) << std::hex << "0x" << c;
}

TEST_F(LcdRead, DrawnPixelReadsBackInALandscapeOrientation)
{
  // Column 700 exists only when the width is 800, so the read has to take its limits from the
  // current orientation.
  lcd_direction(1);
  POINT_COLOR = 0x11AA;
  lcd_drawpoint(700, 100);
  EXPECT_EQ(lcd_readpoint(700, 100), 0x11AA);
  EXPECT_EQ(lcd_readpoint(701, 100), 0x0000);
  EXPECT_EQ(board.panel().unknown_count(), 0u);
}

struct Bound
{
  int dir;
  std::uint16_t x, y;
  // Whether the point lies inside the picture in this orientation.
  bool reads;
};
void PrintTo(const Bound &b, std::ostream *os)
{
  *os << "orientation " << b.dir << " (" << b.x << ", " << b.y << ")" << (b.reads ? " reads" : " outside");
}

class ReadPointBounds : public LcdRead, public ::testing::WithParamInterface<Bound>
{
};

TEST_P(ReadPointBounds, OutsideIsZeroWithNoBus)
{
  const Bound b = GetParam();
  lcd_direction(std::uint8_t(b.dir));
  // White fills the panel so that a result of 0 can come only from the range check, not from a
  // black pixel. The direction is set first because the clear uses the current size.
  lcd_clear(WHITE);
  rec.clear();
  const std::uint16_t got = lcd_readpoint(b.x, b.y);
  if (b.reads) {
    EXPECT_EQ(got, WHITE);
    // A 17-access window, the read command and three loads.
    EXPECT_EQ(rec.bus.size(), 21u);
  } else {
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(rec.bus.empty());
  }
}

// The point (700, 100) appears twice, outside in orientation 0 and inside in orientation 1. The
// other cases sit mostly on the last valid coordinate or the first one beyond it.
INSTANTIATE_TEST_SUITE_P(
    , ReadPointBounds,
    ::testing::Values(Bound{0, 479, 799, true}, Bound{0, 480, 0, false}, Bound{0, 0, 800, false},
                      Bound{0, 0xFFFF, 0xFFFF, false}, Bound{0, 700, 100, false}, Bound{1, 700, 100, true},
                      Bound{1, 799, 479, true}, Bound{1, 100, 500, false}, Bound{1, 800, 0, false},
                      Bound{2, 479, 799, true}, Bound{3, 799, 0, true}, Bound{3, 0, 480, false}),
    [](const auto &info) {
      // The names combine direction and coordinates because test names must be unique and made of
      // letters, digits and underscores.
      const Bound &b = info.param;
      return "dir" + std::to_string(b.dir) + "_" + std::to_string(b.x) + "_" + std::to_string(b.y);
    });

TEST_F(LcdRead, RegisterReadWithNoWordsOnlySendsTheRegister)
{
  // Marker values: with a count of 0 the buffer must come back untouched.
  std::uint16_t buf[2] = {0xAAAA, 0xBBBB};
  lcd_readreg(0xDA00, buf, 0);
  EXPECT_EQ(bus(), std::vector<sim::BusAccess>{reg(0xDA00)});
  EXPECT_EQ(buf[0], 0xAAAA);
  EXPECT_EQ(buf[1], 0xBBBB);
}

TEST_F(LcdRead, RegisterReadWaitsAfterEveryWord)
{
  // The third element lies beyond the requested two words and shows that nothing is written past
  // them.
  std::uint16_t buf[3] = {0, 0, 0xCCCC};
  lcd_readreg(0xDA00, buf, 2);
  // Taken straight after the call returns, so the wait that follows the last word can be measured
  // as well.
  const sim::Time end = now();
  ASSERT_EQ(rec.bus.size(), 3u);
  EXPECT_EQ(rec.bus[0], reg(0xDA00));
  EXPECT_EQ(rec.bus[1].op, sim::BusOp::ReadRam);
  EXPECT_EQ(rec.bus[2].op, sim::BusOp::ReadRam);
  EXPECT_EQ(buf[0], 0x80);
  EXPECT_EQ(buf[1], 0x80);
  EXPECT_EQ(buf[2], 0xCCCC);
  EXPECT_GE(rec.bus[2].t - rec.bus[1].t, sim::from_us(99));
  EXPECT_LT(rec.bus[2].t - rec.bus[1].t, sim::from_us(110));
  EXPECT_GE(end - rec.bus[2].t, sim::from_us(99));
  // Reading a register prints nothing; the text belongs to lcd_read_id.
  EXPECT_TRUE(rec.serial.empty());
}

// Panels answering other identification words, each on its own board.
struct IdCase
{
  std::uint16_t id;
  // The text expected after "id is ", in lowercase hex without prefix or padding.
  const char *printed;
};
void PrintTo(const IdCase &c, std::ostream *os) { *os << "id \"" << c.printed << "\""; }

class OtherPanel : public ::testing::TestWithParam<IdCase>
{
protected:
  // The panel's answer is fixed when the board is constructed, so this fixture builds its own
  // board from the parameter instead of deriving from BoardTest. board_setup runs later, in SetUp,
  // when the board exists.
  OtherPanel() : board(sim::BoardConfig{true, GetParam().id}) {}
  void SetUp() override { board_setup(); }
  sim::Board board;
};

TEST_P(OtherPanel, IdIsLowercaseHexNoPaddingNoLineEnd)
{
  const IdCase c = GetParam();
  EXPECT_EQ(lcd_read_id(), c.id);
  EXPECT_EQ(lcddev.id, c.id);
  EXPECT_EQ(board.console(), std::string("id is ") + c.printed);
  // A second read continues the same line.
  lcd_read_id();
  // Nothing separates the two texts: for 0x0080 the console holds "id is 80id is 80".
  EXPECT_EQ(board.console(), std::string("id is ") + c.printed + "id is " + c.printed);
}

INSTANTIATE_TEST_SUITE_P(, OtherPanel,
                         ::testing::Values(IdCase{0x0080, "80"}, IdCase{0x5510, "5510"}, IdCase{0x0000, "0"},
                                           IdCase{0xABCD, "abcd"}, IdCase{0x000F, "f"},
                                           IdCase{0xFFFF, "ffff"}),
                         [](const auto &info) { return std::string("id_") + info.param.printed; });

TEST(OtherPanelInit, StartUpIsTheSameWhateverThePanelAnswers)
{
  // The board must exist before start_up runs on it. Its answer differs from the usual 0x80, yet
  // the display still comes on and the pixel format is still set.
  sim::Board board(sim::BoardConfig{true, 0x5510});
  start_up();
  EXPECT_EQ(board.console(), "id is 5510");
  EXPECT_EQ(lcddev.id, 0x5510);
  EXPECT_TRUE(board.panel().displaying());
  EXPECT_EQ(board.panel().state().pixel_format, 0x55);
}

} // namespace
} // namespace test
