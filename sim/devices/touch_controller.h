// Model of the ADS7846-compatible resistive touch-screen controller at pin level.
//
// Driven only by the levels of its three inputs (chip select, serial clock, data in) and
// virtual time; it answers on its data-out and pen-down lines through TouchLines, and takes
// its conversions from a PlateSource (the touch layer). It knows nothing of the board or of
// the microcontroller that drives it.
//
// One conversion, as the controller sees it while chip select is low:
//   - rising clock edges sample the data-in line; zeros before the start bit are ignored;
//     the start bit and seven more bits form the control byte
//     (S A2 A1 A0 MODE SER/DFR PD1 PD0, most significant bit first);
//   - the conversion is taken on the eighth rising edge;
//   - the falling edge after it shows the busy cycle (data-out low); each later falling
//     edge puts the next result bit on data-out, most significant first, then zeros;
//     so a host that samples after each rising edge reads one zero, then the result;
//   - once every result bit is out, a new start bit may begin the next control byte.
// Data-out is released (high impedance) while chip select is high.
// The pen-down line is pulled low while the layer is touched and the power-down bits of
// the last control byte keep the pen interrupt on (PD0 = 0; both bits 0 at power-up).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/virtual_clock.h"

namespace sim {

// Input selected by A2..A0.
enum class TouchChannel : std::uint8_t
{
  Temp0 = 0,
  YPosition = 1, // command 0x90 in 12-bit differential mode
  Battery = 2,
  Z1 = 3,
  Z2 = 4,
  XPosition = 5, // command 0xD0
  Auxiliary = 6,
  Temp1 = 7,
};

const char *channel_name(TouchChannel channel);

// What the controller converts: the plates of the touch layer and its other inputs.
class PlateSource
{
public:
  // A 12-bit conversion of `channel` at virtual time `now`.
  virtual std::uint16_t convert(TouchChannel channel, bool differential, Time now) = 0;
  // Whether the plates touch (the stylus presses the layer) at `now`.
  virtual bool touched(Time now) const = 0;

protected:
  ~PlateSource() = default;
};

// The controller's outputs, as the board wires them.
class TouchLines
{
public:
  // Data-out: driven to `high`, or released (`driven` false) to the line's pull resistor.
  virtual void data_out(bool driven, bool high) = 0;
  // Pen-down: pulled low (`low` true) or released to its pull-up.
  virtual void pen_down(bool low) = 0;

protected:
  ~TouchLines() = default;
};

// Told by a plate source when the stylus makes or breaks contact.
class ContactListener
{
public:
  virtual void contact_changed() = 0;

protected:
  ~ContactListener() = default;
};

struct TouchControl
{
  std::uint8_t byte = 0;
  TouchChannel channel = TouchChannel::Temp0;
  bool eight_bit = false;      // MODE: 1 for an 8-bit conversion
  bool single_ended = false;   // SER/DFR: 1 for a single-ended reference
  std::uint8_t power_down = 0; // PD1..PD0
  bool pen_interrupt() const { return (power_down & 1U) == 0; }
};

// Decodes a control byte (the start bit is bit 7 and is not checked here).
TouchControl decode_control(std::uint8_t byte);

// Told of each conversion as it is taken: the control byte and the result that will
// shift out (12 bits, or 8 in 8-bit mode).
class ConversionListener
{
public:
  virtual void on_conversion(Time t, std::uint8_t control, std::uint16_t result) = 0;

protected:
  ~ConversionListener() = default;
};

class TouchController final : public ContactListener
{
public:
  static constexpr std::size_t kKeptExamples = 8;

  enum class Phase : std::uint8_t
  {
    Deselected,
    WaitStart, // selected, waiting for the start bit
    Control,   // shifting in the control byte
    Result,    // converted; the result shifts out
  };

  struct State
  {
    // Input levels as last seen.
    bool chip_select = true; // high: deselected
    bool clock = false;
    bool data_in = false;
    // Transfer in progress.
    Phase phase = Phase::Deselected;
    std::uint8_t shift = 0; // control bits so far, start bit included
    int control_bits = 0;   // 0..8
    int clocks = 0;         // rising edges in this chip-select period
    std::uint16_t result = 0;
    int result_bits = 12; // 12 or 8
    int falls = 0;        // falling edges since the control byte
    int rises = 0;        // rising edges since the control byte
    // Kept between transfers.
    TouchControl last{}; // the last complete control byte (power-down bits 00 at power-up)
    // Outputs.
    bool data_out_driven = false, data_out_high = false;
    bool pen_low = false;
    // Counters.
    std::uint64_t conversions = 0;
    std::uint64_t malformed = 0;
    std::vector<std::string> malformed_examples;
  };

  TouchController(const VirtualClock &clock, PlateSource &plates, TouchLines &lines);

  // Power-up: deselected, power-down bits 00, counters cleared; the outputs recomputed.
  void reset();

  // Pin face: the level of an input, whether or not it changed.
  void set_chip_select(bool level);
  void set_clock(bool level);
  void set_data_in(bool level) { state_.data_in = level; }

  // Recomputes both outputs from the state and the plates; drives only what changed.
  void update_outputs();
  void contact_changed() override { update_outputs(); }

  const State &state() const { return state_; }
  void set_conversion_listener(ConversionListener *listener) { conversion_listener_ = listener; }
  std::uint64_t conversions() const { return state_.conversions; }
  std::uint64_t malformed_count() const { return state_.malformed; }
  const std::vector<std::string> &malformed_examples() const { return state_.malformed_examples; }

private:
  void rising_edge();
  void falling_edge();
  void convert();
  void end_transfer();
  void note_malformed(const char *what, int n, int of);
  bool data_out_level() const;

  const VirtualClock &clock_;
  PlateSource &plates_;
  TouchLines &lines_;
  State state_;
  bool outputs_known_ = false;
  ConversionListener *conversion_listener_ = nullptr;
};

} // namespace sim
