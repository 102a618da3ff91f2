/*
 * Runs the serial protocol as a state machine stepped by pin edges. After selection it waits for a
 * start bit, rising edges gather the control byte, the eighth bit triggers the conversion, and
 * falling edges then move the result along the data-out line. The output levels are worked out
 * from the state in one place, which the pin handlers and contact changes call, and which tells
 * the board only about differences. Releasing chip select ends the transfer and records one that
 * was cut short.
 */
#include "touch_controller.h"

#include <cstdio>

namespace sim {

const char *channel_name(TouchChannel channel)
{
  switch (channel) {
  case TouchChannel::Temp0:
    return "TEMP0";
  case TouchChannel::YPosition:
    return "Y";
  case TouchChannel::Battery:
    return "VBAT";
  case TouchChannel::Z1:
    return "Z1";
  case TouchChannel::Z2:
    return "Z2";
  case TouchChannel::XPosition:
    return "X";
  case TouchChannel::Auxiliary:
    return "AUX";
  case TouchChannel::Temp1:
    return "TEMP1";
  }
  return "?";
}

TouchControl decode_control(std::uint8_t byte)
{
  TouchControl c;
  c.byte = byte;
  // The mask drops the start bit: 0xD0 >> 4 is 13, and 13 & 7 is 5, XPosition.
  c.channel = TouchChannel((byte >> 4) & 0x7U);
  c.eight_bit = (byte & 0x08U) != 0;
  c.single_ended = (byte & 0x04U) != 0;
  c.power_down = std::uint8_t(byte & 0x03U);
  return c;
}

TouchController::TouchController(const VirtualClock &clock, PlateSource &plates, TouchLines &lines)
    : clock_(clock), plates_(plates), lines_(lines)
{
  reset();
}

void TouchController::reset()
{
  const State before = state_;
  state_ = State{};
  // The inputs are what the wires carry, not part of the controller's memory.
  state_.chip_select = before.chip_select;
  state_.clock = before.clock;
  state_.data_in = before.data_in;
  state_.phase = before.chip_select ? Phase::Deselected : Phase::WaitStart;
  // Forces both lines to be driven once, even where the fresh state happens to match the new
  // levels.
  outputs_known_ = false;
  update_outputs();
}

void TouchController::set_chip_select(bool level)
{
  if (level == state_.chip_select)
    return;
  state_.chip_select = level;
  if (level) {
    end_transfer();
  } else {
    state_.phase = Phase::WaitStart;
    state_.clocks = 0;
    state_.control_bits = 0;
    state_.shift = 0;
  }
  update_outputs();
}

void TouchController::set_clock(bool level)
{
  if (level == state_.clock)
    return;
  // The level is followed even while deselected; otherwise the first clock call after selection
  // could be taken for an edge that never happened, or a real one missed.
  state_.clock = level;
  if (state_.chip_select)
    return; // deselected: the clock is not ours
  if (level)
    rising_edge();
  else
    falling_edge();
}

void TouchController::rising_edge()
{
  State &s = state_;
  ++s.clocks;
  switch (s.phase) {
  case Phase::WaitStart:
    if (s.data_in) {
      s.shift = 1;
      s.control_bits = 1;
      s.phase = Phase::Control;
    }
    break;
  case Phase::Control:
    s.shift = std::uint8_t((s.shift << 1) | (s.data_in ? 1U : 0U));
    if (++s.control_bits == 8)
      convert();
    break;
  case Phase::Result:
    // For a 12-bit result, rise 1 reads the busy cycle and rises 2 to 13 the bits, so a start bit
    // counts from rise 14 on.
    ++s.rises;
    // Every result bit out: a start bit here begins the next control byte.
    if (s.data_in && s.rises > s.result_bits + 1) {
      s.shift = 1;
      s.control_bits = 1;
      s.phase = Phase::Control;
      update_outputs();
    }
    break;
  case Phase::Deselected:
    break;
  }
}

void TouchController::falling_edge()
{
  if (state_.phase != Phase::Result)
    return;
  ++state_.falls;
  update_outputs();
}

void TouchController::convert()
{
  State &s = state_;
  s.last = decode_control(s.shift);
  const std::uint16_t value =
      std::uint16_t(plates_.convert(s.last.channel, !s.last.single_ended, clock_.now()) & 0x0FFFU);
  s.result_bits = s.last.eight_bit ? 8 : 12;
  // An 8-bit result keeps the top bits: 0x7D0 becomes 0x7D.
  s.result = s.last.eight_bit ? std::uint16_t(value >> 4) : value;
  s.falls = 0;
  s.rises = 0;
  s.phase = Phase::Result;
  ++s.conversions;
  if (conversion_listener_)
    conversion_listener_->on_conversion(clock_.now(), s.shift, s.result);
  update_outputs(); // the pen interrupt follows the new power-down bits
}

void TouchController::end_transfer()
{
  State &s = state_;
  switch (s.phase) {
  case Phase::WaitStart:
    // Selecting and releasing the chip without a clock is not counted as malformed.
    if (s.clocks > 0)
      note_malformed(s.clocks == 1 ? "no start bit in %d clock" : "no start bit in %d clocks", s.clocks, 0);
    break;
  case Phase::Control:
    note_malformed("control byte cut short after %d of %d bits", s.control_bits, 8);
    break;
  case Phase::Result:
    // The host reads a bit on the rising edge after the falling edge that put it out; the
    // first rising edge after the control byte reads the busy cycle.
    if (s.rises < s.result_bits + 1)
      note_malformed("result cut short: %d of %d bits read", s.rises > 0 ? s.rises - 1 : 0, s.result_bits);
    break;
  case Phase::Deselected:
    break;
  }
  s.phase = Phase::Deselected;
}

void TouchController::note_malformed(const char *what, int n, int of)
{
  State &s = state_;
  ++s.malformed;
  if (s.malformed_examples.size() >= kKeptExamples)
    return;
  char text[96];
  const int used = std::snprintf(text, sizeof text, "at %.6f s: ", to_seconds(clock_.now()));
  std::snprintf(text + used, sizeof text - std::size_t(used), what, n, of);
  s.malformed_examples.emplace_back(text);
}

bool TouchController::data_out_level() const
{
  const State &s = state_;
  if (s.phase != Phase::Result)
    return false;
  // Falling edge 1 after the control byte: the busy cycle; 2 .. bits + 1: the result.
  if (s.falls < 2 || s.falls > s.result_bits + 1)
    return false;
  // With 12 bits, fall 2 shifts by 11 and shows the top bit; fall 13 shifts by 0 and shows the
  // last.
  return ((s.result >> (s.result_bits + 1 - s.falls)) & 1U) != 0;
}

void TouchController::update_outputs()
{
  State &s = state_;
  const bool driven = !s.chip_select;
  const bool high = driven && data_out_level();
  // The pen line does not depend on chip select. It follows the last complete control byte, so a
  // byte with PD0 set silences it until a later byte or a reset clears the bit.
  const bool pen_low = s.last.pen_interrupt() && plates_.touched(clock_.now());
  if (!outputs_known_ || driven != s.data_out_driven || high != s.data_out_high) {
    // The record is updated before the callback, so a board that looks at state() from there sees
    // the new data-out level.
    s.data_out_driven = driven;
    s.data_out_high = high;
    lines_.data_out(driven, high);
  }
  if (!outputs_known_ || pen_low != s.pen_low) {
    s.pen_low = pen_low;
    lines_.pen_down(pen_low);
  }
  outputs_known_ = true;
}

} // namespace sim
