// Model of the NT35510 display controller behind the 16-bit bus, with its 480 x 800
// RGB565 frame memory. Driven only by bus accesses, its reset line and virtual time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/core/bus.h"
#include "sim/core/virtual_clock.h"

namespace sim {

class Nt35510 final : public BusDevice
{
public:
  static constexpr int kWidth = 480;  // physical columns
  static constexpr int kHeight = 800; // physical rows
  static constexpr int kPixels = kWidth * kHeight;
  static constexpr std::uint16_t kDefaultId = 0x0080;
  static constexpr std::size_t kKeptExamples = 8;

  // Address-mode bits of the MIPI DCS set-address-mode command.
  static constexpr std::uint8_t kRowOrder = 0x80;    // MY
  static constexpr std::uint8_t kColumnOrder = 0x40; // MX
  static constexpr std::uint8_t kExchange = 0x20;    // MV

  // Everything the controller holds, in one place, so that it can be kept, compared and
  // restored (the panel keeps it across a reset of the microcontroller).
  struct State
  {
    std::array<std::uint16_t, kPixels> memory{}; // row-major, physical orientation
    bool sleeping = true;
    bool display_on = false;
    bool in_reset = false; // reset line held low
    std::uint8_t address_mode = 0;
    std::uint8_t pixel_format = 0x66;
    std::uint8_t tearing = 0;
    std::array<std::uint8_t, 4> column_bytes{0x00, 0x00, 0x01, 0xDF}; // 0..479
    std::array<std::uint8_t, 4> row_bytes{0x00, 0x00, 0x03, 0x1F};    // 0..799
    int page = -1; // manufacturer command page enabled by the page-select sequence
    std::array<std::uint8_t, 5> page_select{};
    // Registers as written: [0] standard commands, [1] page 0, [2] page 1; -1 unwritten.
    std::array<std::array<std::int16_t, 0x10000>, 3> registers;
    std::uint16_t id_word = kDefaultId;
    std::uint64_t unknown_count = 0;
    std::vector<std::string> unknown_examples;
    State() { reset_registers(); }
    void reset_registers();
  };

  explicit Nt35510(const VirtualClock &clock);

  // Bus face.
  void write_command(std::uint16_t word) override;
  void write_data(std::uint16_t word) override;
  std::uint16_t read_data() override;
  // Reset line (RESX, active low).
  void set_reset_line(bool level);

  // Test and viewer face.
  const State &state() const { return *state_; }
  State &mutable_state() { return *state_; }
  void set_id_word(std::uint16_t id) { state_->id_word = id; }
  bool displaying() const { return !state_->sleeping && state_->display_on && !state_->in_reset; }
  std::uint16_t pixel(int x, int y) const { return state_->memory[std::size_t(y) * kWidth + x]; }
  // Where the pixel (x, y) of a drawing made in `address_mode` lies in the memory (and on
  // the glass): the row-major index of the physical pixel.
  static std::size_t physical_index(std::uint8_t address_mode, int x, int y);
  // Register as last written: page -1 for the standard commands, 0 or 1 for a page.
  std::optional<std::uint8_t> reg(int page, std::uint16_t address) const;
  std::uint64_t unknown_count() const { return state_->unknown_count; }
  const std::vector<std::string> &unknown_examples() const { return state_->unknown_examples; }
  // Virtual time of the last change of what the glass can show (memory or display state).
  Time last_change() const { return stream_.changed; }
  // The memory write's cursor, for a bus that puts pixels straight in.
  DataStream &data_stream() { return stream_; }

private:
  enum class Mode : std::uint8_t
  {
    Idle,
    Parameter,   // an address waits for its data byte
    MemoryWrite, // pixels stream into the window
    MemoryRead,  // the window streams out, dummy word first
    ReadId,
  };
  void hardware_reset();
  void note_unknown(const char *what, std::uint16_t word);
  void store_parameter(std::uint16_t address, std::uint8_t value);
  void start_window();                // cursor to the window start, index steps from the address mode
  void next_row(std::uint32_t &left); // cursor to the start of the next row of the window
  std::size_t index_of(int x, int y) const;
  std::uint8_t next_read_byte();
  void note_change() { stream_.changed = clock_.now(); }

  const VirtualClock &clock_;
  std::unique_ptr<State> state_;

  // Decoder state; not kept across a reset of the controller.
  Mode mode_ = Mode::Idle;
  std::uint16_t address_ = 0;
  // Window walk, in the coordinates of the current address mode: the row, and in the
  // stream the cell index, its step along the row and (while a memory write is open) the
  // cells left in the row; a read keeps those in read_row_left_, so that the bus's inline
  // path never takes a data store during a read.
  int x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0, y_ = 0;
  bool window_ok_ = false;
  DataStream stream_;
  std::uint32_t read_row_left_ = 0;
  // Read-back: dummy word first, then R, G, B bytes of each pixel, two to a word.
  bool dummy_pending_ = false;
  std::array<std::uint8_t, 3> read_bytes_{};
  int read_left_ = 0;
};

} // namespace sim
