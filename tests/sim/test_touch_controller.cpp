// The touch controller model on its own, its pins driven as the firmware's bit-banged link
// drives them.
#include <gtest/gtest.h>

#include <vector>

#include "sim/devices/touch_controller.h"

namespace {

using sim::TouchChannel;
using sim::TouchController;

// Plates with set values per channel; remembers what was asked.
class FixedPlates final : public sim::PlateSource
{
public:
  // Logs the channel and mode before answering, so a test can tell which plate was asked for and
  // how many times.
  std::uint16_t convert(TouchChannel channel, bool differential, sim::Time) override
  {
    asked.push_back(channel);
    last_differential = differential;
    // The channel's enum value is the index, so it has to stay below 8, the size of values.
    return values[std::size_t(channel)];
  }
  bool touched(sim::Time) const override { return pressed; }

  std::uint16_t values[8] = {};
  bool pressed = false;
  std::vector<TouchChannel> asked;
  bool last_differential = false;
};

// The outputs as the board's pull-ups would show them.
class PulledUpLines final : public sim::TouchLines
{
public:
  // A line nobody drives reads high, which is why dout is false only when driven low.
  void data_out(bool driven, bool high) override { dout = !driven || high; }
  // pen holds the level of the line, not the contact: false means the controller is pulling it
  // low.
  void pen_down(bool low) override { pen = !low; }
  bool dout = true;
  bool pen = true;
};

class TouchPins : public ::testing::Test
{
protected:
  // Ends with the clock high, so data-in must be set before the call to be stable at the rising
  // edge.
  void clock_pulse()
  {
    touch.set_clock(false);
    touch.set_clock(true);
  }
  // Sends the highest bit first: bit 7 goes out, then the shift brings the next one up. For 0xD0
  // the line carries 1, 1, 0, 1 and then four zeros.
  void write_byte(std::uint8_t num)
  {
    for (int i = 0; i < 8; ++i) {
      touch.set_data_in((num & 0x80U) != 0);
      num = std::uint8_t(num << 1);
      clock_pulse();
    }
  }
  // One conversion exactly as the firmware clocks it; returns the 16 bits read.
  std::uint16_t read_raw(std::uint8_t command)
  {
    std::uint16_t num = 0;
    touch.set_clock(false);
    touch.set_data_in(false);
    touch.set_chip_select(false);
    write_byte(command);
    // This falling edge and the rise after it make one extra clock between the command and the
    // result. Without it the sixteen reads below would start one bit early.
    touch.set_clock(false); // (the conversion time passes here)
    touch.set_clock(true);
    touch.set_clock(false);
    // The clock is already low on the first pass, so clock_pulse gives just a rising edge there
    // and dout still holds the top result bit. Twelve passes take the value and the last four read
    // zeros: 0xABC comes back as 0xABC0.
    for (int i = 0; i < 16; ++i) {
      num = std::uint16_t(num << 1);
      clock_pulse();
      if (lines.dout)
        ++num;
    }
    touch.set_chip_select(true);
    return num;
  }
  // Drops the four trailing zeros, so 0xABC0 becomes 0xABC.
  std::uint16_t read_ad(std::uint8_t command) { return std::uint16_t(read_raw(command) >> 4); }

  sim::VirtualClock clock;
  FixedPlates plates;
  PulledUpLines lines;
  // Declared last because it is built from the three members above; it is then also destroyed
  // before them.
  TouchController touch{clock, plates, lines};
};

TEST_F(TouchPins, EachPositionCommandReadsItsPlateIn12Bits)
{
  struct Case
  {
    std::uint8_t command;
    TouchChannel channel;
    std::uint16_t value;
  };
  // The values set single bits at either end (0x001, 0x800), all bits, no bits and mixed patterns,
  // so a result shifted by one place or with a lost bit cannot match.
  const Case cases[] = {
      {0xD0, TouchChannel::XPosition, 0xABC}, {0xD0, TouchChannel::XPosition, 0x001},
      {0xD0, TouchChannel::XPosition, 0xFFF}, {0x90, TouchChannel::YPosition, 0x800},
      {0x90, TouchChannel::YPosition, 0x000}, {0x90, TouchChannel::YPosition, 0x5A5},
  };
  for (const Case &c : cases) {
    plates.values[std::size_t(c.channel)] = c.value;
    // Cleared on every pass so that the size check below counts the conversions of this command
    // alone.
    plates.asked.clear();
    const std::uint16_t raw = read_raw(c.command);
    EXPECT_EQ(raw, c.value << 4) << "command " << int(c.command) << " value " << c.value;
    ASSERT_EQ(plates.asked.size(), 1U);
    EXPECT_EQ(plates.asked[0], c.channel);
    // Both commands leave the single-ended bit clear, so the plates must be asked for a
    // differential reading.
    EXPECT_TRUE(plates.last_differential);
  }
  EXPECT_EQ(touch.conversions(), std::size(cases));
  EXPECT_EQ(touch.malformed_count(), 0U);
}

TEST_F(TouchPins, ControlByteFieldsAreDecodedBitByBit)
{
  struct Case
  {
    std::uint8_t byte;
    TouchChannel channel;
    bool eight_bit, single_ended;
    std::uint8_t power_down;
  };
  // The rows cover each of the eight channel codes once. From the top, a byte is a start bit,
  // three channel bits, the 8-bit flag, the single-ended flag and two power-down bits. 0xB4 is 1
  // 011 0 1 00: Z1, 12 bits, single-ended, power-down 0.
  const Case cases[] = {
      {0xD0, TouchChannel::XPosition, false, false, 0}, {0x90, TouchChannel::YPosition, false, false, 0},
      {0xB4, TouchChannel::Z1, false, true, 0},         {0xC8, TouchChannel::Z2, true, false, 0},
      {0x87, TouchChannel::Temp0, false, true, 3},      {0xF2, TouchChannel::Temp1, false, false, 2},
      {0xA5, TouchChannel::Battery, false, true, 1},    {0xE0, TouchChannel::Auxiliary, false, false, 0},
  };
  for (const Case &c : cases) {
    const sim::TouchControl d = sim::decode_control(c.byte);
    EXPECT_EQ(d.channel, c.channel) << int(c.byte);
    EXPECT_EQ(d.eight_bit, c.eight_bit) << int(c.byte);
    EXPECT_EQ(d.single_ended, c.single_ended) << int(c.byte);
    EXPECT_EQ(d.power_down, c.power_down) << int(c.byte);
  }
}

TEST_F(TouchPins, EightBitModeShiftsOutEightBitsThenZeros)
{
  plates.values[std::size_t(TouchChannel::XPosition)] = 0xABC;
  // 0xD8 is 0xD0 with the 8-bit flag set. The upper eight bits of 0xABC come out first and the
  // other eight clocks read zero, giving 0xAB00.
  EXPECT_EQ(read_raw(0xD8), 0xAB00);
}

TEST_F(TouchPins, ZerosBeforeTheStartBitAreIgnored)
{
  plates.values[std::size_t(TouchChannel::YPosition)] = 0x321;
  touch.set_chip_select(false);
  write_byte(0x00); // idle clocks with data-in low
  // The start bit may come after any number of zero clocks within one select; here it is the ninth
  // bit sent.
  write_byte(0x90);
  // The same extra clock as in read_raw. This one ends high, so each pass below makes a full low
  // and high before it samples.
  touch.set_clock(false);
  touch.set_clock(true);
  std::uint16_t num = 0;
  for (int i = 0; i < 16; ++i) {
    touch.set_clock(false);
    touch.set_clock(true);
    num = std::uint16_t((num << 1) | (lines.dout ? 1 : 0));
  }
  touch.set_chip_select(true);
  EXPECT_EQ(num >> 4, 0x321);
  EXPECT_EQ(touch.malformed_count(), 0U);
}

TEST_F(TouchPins, DataOutFloatsDeselectedAndIsLowUntilTheResult)
{
  // A released line and a driven zero differ only through the pull-up: high here means not driven,
  // and low after the select means driven low.
  EXPECT_TRUE(lines.dout); // pulled up
  touch.set_chip_select(false);
  EXPECT_FALSE(lines.dout);
  touch.set_chip_select(true);
  EXPECT_TRUE(lines.dout);
}

TEST_F(TouchPins, TransfersCutShortAreCountedWithAnExample)
{
  struct Case
  {
    const char *name;
    int bits;   // command bits sent before deselecting (of 0xD0)
    int clocks; // data clocks after a complete command byte
    const char *example;
  };
  // In the last row the first of the 7 data clocks is the extra one before the result, which
  // leaves 6 of the 12 bits read.
  const Case cases[] = {
      {"no start bit", 0, 0, "no start bit in 8 clocks"},
      {"short control byte", 5, 0, "control byte cut short after 5 of 8 bits"},
      {"short result", 8, 7, "result cut short: 6 of 12 bits read"},
  };
  for (const Case &c : cases) {
    // A new controller per row keeps the count at exactly 1 and the example list at one entry.
    TouchController fresh{clock, plates, lines};
    fresh.set_clock(false);
    fresh.set_chip_select(false);
    std::uint8_t command = c.bits == 0 ? 0x00 : 0xD0;
    // The row without a start bit still sends eight clocks, with data-in low. Zero clocks would
    // not count as a transfer, as the next test shows.
    for (int i = 0; i < (c.bits == 0 ? 8 : c.bits); ++i) {
      fresh.set_data_in((command & 0x80U) != 0);
      command = std::uint8_t(command << 1);
      fresh.set_clock(false);
      fresh.set_clock(true);
    }
    for (int i = 0; i < c.clocks; ++i) {
      fresh.set_clock(false);
      fresh.set_clock(true);
    }
    fresh.set_chip_select(true);
    EXPECT_EQ(fresh.malformed_count(), 1U) << c.name;
    ASSERT_EQ(fresh.malformed_examples().size(), 1U) << c.name;
    EXPECT_NE(fresh.malformed_examples()[0].find(c.example), std::string::npos)
        << c.name << ": " << fresh.malformed_examples()[0];
  }
}

TEST_F(TouchPins, ASelectWithoutClocksIsNotATransfer)
{
  touch.set_chip_select(false);
  touch.set_chip_select(true);
  EXPECT_EQ(touch.malformed_count(), 0U);
  EXPECT_EQ(touch.conversions(), 0U);
}

TEST_F(TouchPins, PenLineFollowsTheLayerWhilePowerDownAllows)
{
  EXPECT_TRUE(lines.pen);
  plates.pressed = true;
  // Setting pressed on the plates tells the controller nothing, so it has to be asked to look
  // again.
  touch.update_outputs();
  EXPECT_FALSE(lines.pen) << "pulled low while touched";
  // The power-down bits stay in force after the transfer ends, so the line remains high although
  // the plates are still pressed.
  read_ad(0xD1); // PD0 = 1: pen interrupt off
  EXPECT_TRUE(lines.pen);
  read_ad(0x90); // PD bits 00: on again
  EXPECT_FALSE(lines.pen);
  plates.pressed = false;
  // This is the call by which contact changes are told; it refreshes the pen line without any
  // clocking.
  touch.contact_changed();
  EXPECT_TRUE(lines.pen);
}

TEST_F(TouchPins, ResetForgetsPowerDownBitsAndCounters)
{
  plates.pressed = true;
  // 0xD3 sets both power-down bits, which switches the pen line off while the plates are pressed.
  read_ad(0xD3);
  touch.set_chip_select(false);
  touch.set_clock(false);
  touch.set_clock(true);
  touch.set_chip_select(true); // one malformed transfer
  touch.reset();
  // A low line proves two things: the power-down bits are back to 00, and reset drove the output
  // again without waiting for a contact change.
  EXPECT_FALSE(lines.pen);
  EXPECT_EQ(touch.conversions(), 0U);
  EXPECT_EQ(touch.malformed_count(), 0U);
}

} // namespace
