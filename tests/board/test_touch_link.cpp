// The touch controller link: the pin traffic of one conversion, the filtered axis value,
// the two-axis reading and the double reading that must agree with itself.
#include "board_fixture.h"
#include "scripted_touch.h"
#include "touch.h"

namespace test {
namespace {

// Drives the firmware's touch reading routines against a scripted controller, from single
// conversions up to the double reading. Values queued per command byte come back as conversions,
// and the log of commands shows what was asked and in which order. The touch member is constructed
// before the constructor body, so it exists by the time board_setup runs.
class TouchLink : public BoardTest
{
protected:
  TouchLink() { board_setup(); }
  ScriptedTouch touch{board};
};

// One chip-select period as the pins show it.
struct Transfer
{
  std::vector<sim::Time> rising;  // clock rising edges while selected
  std::vector<bool> data_in;      // data-in level at each of them
  std::vector<sim::Time> falling; // clock falling edges while selected
  sim::Time select = 0, deselect = 0;
  int edges_outside = 0; // clock rising edges while deselected
  bool clock_at_end = false, data_in_at_end = false;
};

// Replays the recorded changes in order and cuts them into chip-select periods. The recording
// holds changes only, so the caller passes the clock and data-in levels from before its start.
std::vector<Transfer> transfers(const std::vector<sim::PinChange> &pins, bool clock, bool data_in)
{
  std::vector<Transfer> out;
  bool selected = false;
  int outside = 0;
  for (const sim::PinChange &c : pins) {
    if (c.port == 'C' && c.pin == 4) {
      if (!c.level) {
        // Chip select is active low, so a fall opens a period. Clock edges seen since the previous
        // one are charged to it.
        out.push_back({});
        out.back().select = c.t;
        out.back().edges_outside = outside;
        // A rise without a recorded fall is skipped; out may still be empty then.
        outside = 0;
      } else if (selected) {
        out.back().deselect = c.t;
        out.back().clock_at_end = clock;
        out.back().data_in_at_end = data_in;
      }
      selected = !c.level;
    } else if (c.port == 'B' && c.pin == 15) {
      data_in = c.level;
    } else if (c.port == 'B' && c.pin == 13) {
      clock = c.level;
      if (!selected) {
        outside += c.level;
      } else if (c.level) {
        out.back().rising.push_back(c.t);
        // The latest data-in level before the edge is the bit that this clock carries.
        out.back().data_in.push_back(data_in);
      } else {
        out.back().falling.push_back(c.t);
      }
    }
  }
  // Edges after the last period have no later period to carry them, so they are added to the last
  // one.
  if (!out.empty())
    out.back().edges_outside += outside;
  return out;
}

TEST_F(TouchLink, OneConversionOnThePins)
{
  // After the board set-up: clock, data-in and chip select high.
  ASSERT_TRUE(pin('B', 13));
  ASSERT_TRUE(pin('B', 15));
  ASSERT_TRUE(pin('C', 4));
  // 0xD0 and 0x90 end in a 0 bit and 0x5B in a 1, so data-in is checked both left low and left
  // high.
  for (const std::uint8_t cmd : {std::uint8_t{0xD0}, std::uint8_t{0x90}, std::uint8_t{0x5B}}) {
    SCOPED_TRACE(int(cmd));
    // Must be read before the transfer: data-in starts low in a round that follows a command
    // ending in 0.
    const bool clock0 = pin('B', 13), data0 = pin('B', 15);
    rec.clear();
    touch.queue(cmd, {0xA5C});
    EXPECT_EQ(tp_read_ad(cmd), 0xA5C);

    const std::vector<Transfer> all = transfers(rec.pins, clock0, data0);
    ASSERT_EQ(all.size(), 1u) << "one chip-select period";
    const Transfer &t = all[0];
    EXPECT_EQ(t.edges_outside, 0);
    ASSERT_EQ(t.rising.size(), 25u) << "8 command clocks, 1 extra, 16 data clocks";
    // The command goes out highest bit first: 0xD0 is 1101 0000, so data-in is high at clocks 0, 1
    // and 3 only.
    for (int bit = 0; bit < 8; ++bit)
      EXPECT_EQ(t.data_in[bit], ((cmd << bit) & 0x80) != 0) << "command bit " << 7 - bit;
    // The clock falls before chip select, the first command edge comes after it.
    EXPECT_FALSE(rec.pins.front().port == 'C') << "clock and data go low first";
    EXPECT_GT(t.rising.front(), t.select);
    // The conversion wait after the command byte, the extra clock's wait before its edge.
    const auto after = [&](sim::Time edge) {
      for (sim::Time f : t.falling)
        if (f > edge)
          return f;
      return sim::kNever;
    };
    // The wait shows as a long high phase of the eighth command clock.
    const sim::Time conversion_wait = after(t.rising[7]) - t.rising[7];
    EXPECT_GE(conversion_wait, sim::from_us(5));
    EXPECT_LT(conversion_wait, sim::from_us(7));
    const sim::Time extra_low = t.rising[8] - after(t.rising[7]);
    // The low phase between two data clocks has no extra wait and serves as the yardstick.
    const sim::Time data_low = t.rising[10] - after(t.rising[9]);
    EXPECT_GT(extra_low, data_low) << "a wait before the extra clock edge";
    EXPECT_GT(t.deselect, t.rising.back());
    EXPECT_TRUE(t.clock_at_end) << "the clock is left high";
    EXPECT_EQ(t.data_in_at_end, (cmd & 1) != 0) << "data-in keeps the last command bit";
    EXPECT_TRUE(pin('C', 4));
    EXPECT_EQ(touch.commands().back(), cmd);
  }
  // From the power-up levels the first three changes are clock, data-in, chip select.
  rec.clear();
  board.power_on();
  board_setup();
  // Drops the changes made by power-up and set-up, so that index 0 is the first change of the
  // transfer. All three lines are high here, so each fall is recorded.
  rec.clear();
  tp_read_ad(0xD0);
  ASSERT_GE(rec.pins.size(), 3u);
  EXPECT_TRUE(rec.pins[0].port == 'B' && rec.pins[0].pin == 13 && !rec.pins[0].level);
  EXPECT_TRUE(rec.pins[1].port == 'B' && rec.pins[1].pin == 15 && !rec.pins[1].level);
  EXPECT_TRUE(rec.pins[2].port == 'C' && rec.pins[2].pin == 4 && !rec.pins[2].level);
}

TEST_F(TouchLink, ResultIsTheFirstTwelveDataBits)
{
  const std::uint16_t values[] = {0, 1, 0x800, 0x801, 0x5A5, 0xA5A, 0xFFE, 0xFFF};
  // Sixteen bits are clocked in and the low four dropped: 0x5A5 with trailing 0xF arrives as
  // 0x5A5F and must still read 0x5A5.
  for (std::uint8_t trailing : {std::uint8_t{0x0}, std::uint8_t{0xF}, std::uint8_t{0x9}}) {
    touch.set_trailing(trailing);
    for (std::uint16_t v : values) {
      touch.queue(0x90, {v});
      EXPECT_EQ(tp_read_ad(0x90), v) << "trailing bits " << int(trailing);
    }
  }
}

TEST_F(TouchLink, DataLineStuckHighReadsAllOnes)
{
  touch.stick_data_line_high();
  EXPECT_EQ(tp_read_ad(0xD0), 4095);
  // The filter averages three equal values, so 4095 passes through unchanged.
  EXPECT_EQ(tp_read_xoy(0x90), 4095);
  std::uint16_t x = 0, y = 0;
  EXPECT_EQ(tp_read_xy2(&x, &y), 1) << "all ones agree with themselves";
  EXPECT_EQ(x, 4095);
  EXPECT_EQ(y, 4095);
}

TEST_F(TouchLink, FilterDropsTheExtremesAndTruncates)
{
  struct Case
  {
    std::vector<std::uint16_t> conversions;
    std::uint16_t filtered;
  };
  // Five conversions are sorted, the lowest and highest dropped and the middle three averaged.
  // Only one outlier per side is removed: 0, 4095, 0, 4095, 4095 leaves 0 + 4095 + 4095, and 8190
  // / 3 is 2730.
  const Case cases[] = {
      {{100, 4000, 102, 101, 99}, 101}, // a wild conversion is discarded
      {{10, 10, 11, 11, 11}, 10},       // (10 + 11 + 11) / 3 rounds down
      {{5, 4, 3, 2, 1}, 3},
      {{0, 4095, 0, 4095, 4095}, 2730},
      {{4095, 4095, 4095, 4095, 4095}, 4095},
      {{7, 0, 7, 4095, 8}, 7},
  };
  for (const Case &c : cases) {
    // The conversion count runs on across the cases, so each case checks the difference.
    const int before = touch.conversions();
    touch.queue(0xD0, c.conversions);
    EXPECT_EQ(tp_read_xoy(0xD0), c.filtered) << ::testing::PrintToString(c.conversions);
    EXPECT_EQ(touch.conversions() - before, 5);
  }
  EXPECT_EQ(touch.commands(), std::vector<std::uint8_t>(5 * std::size(cases), 0xD0));
}

TEST_F(TouchLink, ReadingUsesTheCommandBytesOfTheMoment)
{
  struct Case
  {
    std::uint8_t rdx, rdy;
  };
  for (const Case c : {Case{0xD0, 0x90}, Case{0x90, 0xD0}}) {
    CMD_RDX = c.rdx;
    CMD_RDY = c.rdy;
    touch.reset();
    touch.set_plates({1234, 2345});
    std::uint16_t x = 0, y = 0;
    EXPECT_EQ(tp_read_xy(&x, &y), 1);
    // Five conversions for x come first, then five for y; resize appends the second command byte.
    std::vector<std::uint8_t> expected(5, c.rdx);
    expected.resize(10, c.rdy);
    EXPECT_EQ(touch.commands(), expected);
    // The plates answer to the command byte, not to the axis: 0xD0 yields 1234 and 0x90 yields
    // 2345, so exchanging the bytes exchanges x and y.
    EXPECT_EQ(x, c.rdx == 0xD0 ? 1234 : 2345);
    EXPECT_EQ(y, c.rdy == 0x90 ? 2345 : 1234);
  }
}

TEST_F(TouchLink, DoubleReadingAgreesWithinFortyNine)
{
  struct Case
  {
    std::uint16_t x1, y1, x2, y2;
    bool agree;
    std::uint16_t x, y;
  };
  // Each axis may differ by at most 49 in either direction, and the result is the truncated mean:
  // (1000 + 1049) / 2 gives 1024. One axis out of range rejects the whole reading.
  const Case cases[] = {
      {1000, 2000, 1049, 2000, true, 1024, 2000},
      {1000, 2000, 1050, 2000, false, 0, 0},
      {1049, 2000, 1000, 2000, true, 1024, 2000},
      {1050, 2000, 1000, 2000, false, 0, 0},
      {1000, 2000, 1000, 2049, true, 1000, 2024},
      {1000, 2049, 1000, 2000, true, 1000, 2024},
      {1000, 2000, 1000, 2050, false, 0, 0},
      {1000, 2050, 1000, 2000, false, 0, 0},
      {1000, 2000, 1001, 2003, true, 1000, 2001},
      {4095, 4095, 4046, 4046, true, 4070, 4070},
      {0, 0, 49, 49, true, 24, 24},
      {0, 0, 50, 0, false, 0, 0},
      {1000, 2000, 3000, 2000, false, 0, 0},
      {1000, 0, 1000, 4095, false, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x1 << "," << c.y1 << " / " << c.x2 << "," << c.y2);
    touch.reset();
    // Five equal conversions make the filter return exactly that value, so each case controls the
    // four filtered readings directly.
    touch.queue(0xD0, std::vector<std::uint16_t>(5, c.x1));
    touch.queue(0x90, std::vector<std::uint16_t>(5, c.y1));
    touch.queue(0xD0, std::vector<std::uint16_t>(5, c.x2));
    touch.queue(0x90, std::vector<std::uint16_t>(5, c.y2));
    // Marker values: a rejected reading must leave the caller's variables untouched.
    std::uint16_t x = 0x1234, y = 0x5678;
    EXPECT_EQ(tp_read_xy2(&x, &y), c.agree ? 1 : 0);
    EXPECT_EQ(x, c.agree ? c.x : 0x1234);
    EXPECT_EQ(y, c.agree ? c.y : 0x5678);
    std::vector<std::uint8_t> order;
    // The same twenty commands are expected for rejected cases too, so a disagreement in x does
    // not skip the second y reading.
    for (std::uint8_t cmd : {0xD0, 0x90, 0xD0, 0x90})
      order.insert(order.end(), 5, cmd);
    EXPECT_EQ(touch.commands(), order) << "x1, y1, x2, y2, five conversions each";
  }
}

} // namespace
} // namespace test
