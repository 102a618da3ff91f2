// The panel's start-up: reset pulse (where wired), identification read, the start-up
// table, sleep out, display on and the default orientation, as the bus and the panel see them.
#include "board_fixture.h"

#include <sstream>
#include <string>

namespace test {
namespace {

// The panel's start-up table as the panel's documentation lists it: first register of a
// row and the bytes for it and the following parameter indexes.
struct Row
{
  // Byte i of a row belongs to register first + i.
  std::uint16_t first;
  std::vector<std::uint8_t> bytes;
};

// The 52 bytes take parameter indexes 0x00 to 0x33, so the last one, 0xC1, ends up at 0xD633 in
// the final row that uses them. Six rows share this list, which makes 312 of the table's 390
// bytes; a change here moves all six.
const std::vector<std::uint8_t> kGamma = {0x00, 0x37, 0x00, 0x52, 0x00, 0x7B, 0x00, 0x99, 0x00, 0xB1, 0x00,
                                          0xD2, 0x00, 0xF6, 0x01, 0x27, 0x01, 0x4E, 0x01, 0x8C, 0x01, 0xBE,
                                          0x02, 0x0B, 0x02, 0x48, 0x02, 0x4A, 0x02, 0x7E, 0x02, 0xBC, 0x02,
                                          0xE1, 0x03, 0x10, 0x03, 0x31, 0x03, 0x5A, 0x03, 0x73, 0x03, 0x94,
                                          0x03, 0x9F, 0x03, 0xB3, 0x03, 0xB9, 0x03, 0xC1};

const std::vector<Row> &startup_table()
{
  // Built on the first call and shared afterwards. Row order matters: the 0xF000 rows switch the
  // page, and registers such as 0xB000 appear under both pages with different bytes, so a row
  // moved across a switch would describe another register.
  static const std::vector<Row> rows = {
      // page 1
      {0xF000, {0x55, 0xAA, 0x52, 0x08, 0x01}},
      {0xB600, {0x34, 0x34, 0x34}},
      {0xB000, {0x0D, 0x0D, 0x0D}},
      {0xB700, {0x24, 0x24, 0x24}},
      {0xB100, {0x0D, 0x0D, 0x0D}},
      {0xB800, {0x24, 0x24, 0x24}},
      {0xB200, {0x00}},
      {0xB900, {0x24, 0x24, 0x24}},
      {0xB300, {0x05, 0x05, 0x05}},
      {0xBA00, {0x34, 0x34, 0x34}},
      {0xB500, {0x0B, 0x0B, 0x0B}},
      {0xBC00, {0x00, 0xA3, 0x00}},
      {0xBD00, {0x00, 0xA3, 0x00}},
      {0xBE00, {0x00, 0x63}},
      {0xD100, kGamma},
      {0xD200, kGamma},
      {0xD300, kGamma},
      {0xD400, kGamma},
      {0xD500, kGamma},
      {0xD600, kGamma},
      // page 0
      {0xF000, {0x55, 0xAA, 0x52, 0x08, 0x00}},
      {0xB000, {0x08, 0x05, 0x02, 0x05, 0x02}},
      {0xB600, {0x08}},
      {0xB500, {0x50}},
      {0xB700, {0x00, 0x00}},
      {0xB800, {0x01, 0x05, 0x05, 0x05}},
      {0xBC00, {0x00, 0x00, 0x00}},
      {0xCC00, {0x03, 0x00, 0x00}},
      {0xBD00, {0x01, 0x84, 0x07, 0x31, 0x00}},
      {0xBA00, {0x01}},
      {0xFF00, {0xAA, 0x55, 0x25, 0x01}},
      // standard commands
      {0x3500, {0x00}},
      {0x3600, {0x00}},
      {0x3A00, {0x55}},
  };
  return rows;
}

std::vector<sim::BusAccess> startup_pairs()
{
  std::vector<sim::BusAccess> out;
  for (const Row &r : startup_table())
    for (std::size_t i = 0; i < r.bytes.size(); ++i) {
      // Every parameter byte gets its own register store, with the index added to the address. The
      // row {0xBE00, {0x00, 0x63}} becomes 0xBE00, 0x00, 0xBE01, 0x63.
      out.push_back(reg(std::uint16_t(r.first + i)));
      out.push_back(ram(r.bytes[i]));
    }
  return out;
}

// Records lcd_init alone: the board is set up first, the recording is then emptied and the clock
// noted, and the driver's start-up runs last. The tests then inspect one finished run by index and
// by time.
class LcdInit : public BoardTest
{
protected:
  void SetUp() override
  {
    board_setup();
    rec.clear();
    // Taken right before the call, so the time to the first bus access can be measured on a board
    // without a reset pulse.
    start = now();
    lcd_init();
  }
  // Index of the first recorded access with this op and value.
  std::size_t find(sim::BusOp op, std::uint16_t value) const
  {
    for (std::size_t i = 0; i < rec.bus.size(); ++i)
      if (rec.bus[i].op == op && rec.bus[i].value == value)
        return i;
    // A miss returns the size, which is not a valid index; callers have to rule it out before they
    // use the result.
    return rec.bus.size();
  }
  sim::Time start = 0;
};

TEST_F(LcdInit, SendsTheIdReadTheTableThenTheClosingCommands)
{
  // The expected sequence opens with the identification read, so the table's first pair sits at
  // index 2.
  std::vector<sim::BusAccess> want = {reg(0xDA00), rd(0x0080)};
  const std::vector<sim::BusAccess> pairs = startup_pairs();
  // Checks the table itself before it is used: 390 bytes, two accesses each. A byte dropped from a
  // row fails here with a clear count.
  ASSERT_EQ(pairs.size(), 2u * 390u);
  want.insert(want.end(), pairs.begin(), pairs.end());
  // Sleep out, display on and memory write carry no data; the last pair comes from setting the
  // default orientation. With these five the whole start-up is 2 + 780 + 5 = 787 accesses.
  for (const sim::BusAccess &a : {reg(0x1100), reg(0x2900), reg(0x2C00), reg(0x3600), ram(0x0000)})
    want.push_back(a);
  EXPECT_TRUE(same_bus(bus(), want));
}

TEST_F(LcdInit, EveryDataStoreCarriesItsByteInTheLowHalf)
{
  std::size_t stores = 0, high = 0;
  for (const sim::BusAccess &a : rec.bus)
    if (a.op == sim::BusOp::WriteRam) {
      ++stores;
      high += a.value > 0xFF;
    }
  // 390 table bytes plus the one data store of the closing address-mode pair.
  EXPECT_EQ(stores, 391u);
  EXPECT_EQ(high, 0u);
}

TEST_F(LcdInit, AddressModeIsWrittenTwice)
{
  std::vector<std::uint16_t> values;
  // The bound i + 1 keeps the look at the following access inside the recording, even if a 0x3600
  // store came last.
  for (std::size_t i = 0; i + 1 < rec.bus.size(); ++i)
    if (rec.bus[i] == reg(0x3600)) {
      ASSERT_EQ(rec.bus[i + 1].op, sim::BusOp::WriteRam);
      values.push_back(rec.bus[i + 1].value);
    }
  // The first value comes from the table's 0x3600 row, the second from the default orientation at
  // the end.
  EXPECT_EQ(values, (std::vector<std::uint16_t>{0x00, 0x00}));
}

TEST_F(LcdInit, PrintsTheIdAfterTheReadBeforeTheFirstPair)
{
  EXPECT_EQ(board.console(), "id is 80");
  // "id is 80" is eight characters, so this count also rules out a line end.
  ASSERT_EQ(rec.serial.size(), 8u);
  for (const sim::SerialByte &b : rec.serial)
    EXPECT_EQ(b.usart, board.console_usart());

  const std::size_t load = find(sim::BusOp::ReadRam, 0x0080);
  const std::size_t first_pair = find(sim::BusOp::WriteReg, 0xF000);
  // Index 0 is the store of 0xDA00 and index 1 the load. Fixing both positions makes the two time
  // comparisons below refer to the right accesses.
  ASSERT_EQ(load, 1u);
  ASSERT_EQ(first_pair, 2u);
  // The 100 us the controller needs after a register read comes before the text.
  EXPECT_GE(rec.serial.front().t - rec.bus[load].t, sim::from_us(99));
  EXPECT_LE(rec.serial.back().t, rec.bus[first_pair].t);
}

TEST_F(LcdInit, WaitsOnlyAfterSleepOut)
{
  const std::size_t first_pair = find(sim::BusOp::WriteReg, 0xF000);
  const std::size_t sleep_out = find(sim::BusOp::WriteReg, 0x1100);
  // The closing commands put four accesses after sleep out. If 0x1100 was not sent, find returned
  // the size and this fails too, before anything is indexed.
  ASSERT_LT(sleep_out + 4, rec.bus.size());
  ASSERT_EQ(rec.bus[sleep_out + 1], reg(0x2900));
  const sim::Time wait = rec.bus[sleep_out + 1].t - rec.bus[sleep_out].t;
  EXPECT_GE(wait, sim::from_ms(120));
  EXPECT_LT(wait, sim::from_ms(122));
  // Everything else follows at bus speed.
  for (std::size_t i = first_pair + 1; i < rec.bus.size(); ++i) {
    // This gap is the 120 ms wait measured above. Starting after first_pair likewise leaves out
    // the pause after the identification read and the printing.
    if (i == sleep_out + 1)
      continue;
    ASSERT_LT(rec.bus[i].t - rec.bus[i - 1].t, sim::from_us(2)) << "before access " << i;
  }
}

TEST_F(LcdInit, ResetPulseOnlyOnTheBoardThatWiresIt)
{
  ASSERT_FALSE(rec.bus.empty());
  const sim::Time id_read = rec.bus.front().t;
  // The condition is a compile-time constant, but this is not a template, so both branches must
  // compile on each board.
  if constexpr (kF103) {
    // Exactly two pin changes: low, then high. The low time and the pause before the
    // identification read are each held to 50 ms, with less than 2 ms of excess.
    ASSERT_EQ(rec.pins.size(), 2u);
    EXPECT_EQ(rec.pins[0].port, 'B');
    EXPECT_EQ(rec.pins[0].pin, 1);
    EXPECT_FALSE(rec.pins[0].level);
    EXPECT_EQ(rec.pins[1].port, 'B');
    EXPECT_EQ(rec.pins[1].pin, 1);
    EXPECT_TRUE(rec.pins[1].level);
    const sim::Time low = rec.pins[1].t - rec.pins[0].t;
    EXPECT_GE(low, sim::from_ms(50));
    EXPECT_LT(low, sim::from_ms(52));
    EXPECT_GE(id_read - rec.pins[1].t, sim::from_ms(50));
    EXPECT_LT(id_read - rec.pins[1].t, sim::from_ms(52));
    EXPECT_TRUE(pin('B', 1));
  } else {
    EXPECT_TRUE(rec.pins.empty());
    // Without a reset line there is nothing to wait for, so the identification read must follow
    // the call almost at once.
    EXPECT_LT(id_read - start, sim::from_us(5));
  }
}

TEST_F(LcdInit, LeavesThePanelDisplayingWithTheTableInItsPages)
{
  const sim::Nt35510 &p = board.panel();
  EXPECT_TRUE(p.displaying());
  EXPECT_EQ(p.unknown_count(), 0u) << (p.unknown_examples().empty() ? "" : p.unknown_examples()[0]);
  EXPECT_EQ(p.state().pixel_format, 0x55);
  EXPECT_EQ(p.state().address_mode, 0x00);
  EXPECT_EQ(p.state().page, 0);

  const struct
  {
    // Page -1 stands for the standard commands, which belong to neither page.
    int page;
    std::uint16_t address;
    std::uint8_t want;
  } cases[] = {
      {1, 0xB000, 0x0D}, {1, 0xB600, 0x34},  {1, 0xB200, 0x00},  {1, 0xBE01, 0x63}, {1, 0xBD01, 0xA3},
      {1, 0xD100, 0x00}, {1, 0xD101, 0x37},  {1, 0xD30E, 0x01},  {1, 0xD40F, 0x27}, {1, 0xD633, 0xC1},
      {0, 0xB000, 0x08}, {0, 0xB004, 0x02},  {0, 0xB600, 0x08},  {0, 0xBD01, 0x84}, {0, 0xCC00, 0x03},
      {0, 0xFF02, 0x25}, {-1, 0x3500, 0x00}, {-1, 0x3A00, 0x55},
  };
  // Comparing with an optional makes a register that was not written fail, even where the wanted
  // byte is 0x00. Address 0xD40F, for instance, is index 15 of kGamma, 0x27.
  for (const auto &c : cases)
    EXPECT_EQ(p.reg(c.page, c.address), std::optional<std::uint8_t>(c.want))
        << "page " << c.page << std::hex << " register 0x" << c.address;
  // Registers only one page has stay unwritten in the other.
  EXPECT_FALSE(p.reg(0, 0xD100).has_value());
  EXPECT_FALSE(p.reg(1, 0xCC00).has_value());
  // Page 1 writes three bytes from 0xB500 and page 0 only one, so a value here would mean that the
  // pages share storage.
  EXPECT_FALSE(p.reg(0, 0xB502).has_value());
}

TEST_F(LcdInit, LeavesTheDeviceRecordInOrientationZero)
{
  EXPECT_EQ(lcddev.width, 480);
  EXPECT_EQ(lcddev.height, 800);
  // The identification is the word read from the panel, stored before the orientation step and not
  // disturbed by it.
  EXPECT_EQ(lcddev.id, 0x80);
  EXPECT_EQ(lcddev.dir, 0);
  EXPECT_EQ(lcddev.wramcmd, 0x2C00);
  EXPECT_EQ(lcddev.rramcmd, 0x2E00);
  EXPECT_EQ(lcddev.setxcmd, 0x2A00);
  EXPECT_EQ(lcddev.setycmd, 0x2B00);
}

} // namespace
} // namespace test
