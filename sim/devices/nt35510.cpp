/*
 * Turns bus accesses into register state and frame-memory pixels. A command write records the
 * address and picks a mode, and that mode decides what later data words or reads mean: a register
 * byte, a pixel, a read-back word or an access to record as unknown. The column, row and
 * address-mode registers affect the pixel walk only when a memory command starts it. Writes and
 * reads share the window and the stream cursor, so each memory command sets the walk up afresh.
 */
#include "nt35510.h"

#include <cstdio>

namespace sim {
namespace {

// Commands that take no parameter: they act on the register write alone.
constexpr std::uint16_t kNop = 0x0000;
constexpr std::uint16_t kSoftReset = 0x0100;
constexpr std::uint16_t kSleepIn = 0x1000;
constexpr std::uint16_t kSleepOut = 0x1100;
constexpr std::uint16_t kDisplayOff = 0x2800;
constexpr std::uint16_t kDisplayOn = 0x2900;
constexpr std::uint16_t kMemoryWrite = 0x2C00;
constexpr std::uint16_t kMemoryRead = 0x2E00;
constexpr std::uint16_t kReadId1 = 0xDA00;

constexpr std::uint16_t kColumnAddress = 0x2A00; // ..0x2A03
constexpr std::uint16_t kRowAddress = 0x2B00;    // ..0x2B03
constexpr std::uint16_t kTearingOn = 0x3500;
constexpr std::uint16_t kAddressMode = 0x3600;
constexpr std::uint16_t kPixelFormat = 0x3A00;
constexpr std::uint16_t kPageSelect = 0xF000; // ..0xF004: 55 AA 52 08 <page>

bool is_manufacturer(std::uint16_t address) { return address >= 0xB000; }

// Copies the top bits into the empty low ones so that full scale stays full: 31 gives 248 | 7 =
// 255, and 16 gives 128 | 4 = 132.
std::uint8_t expand5(std::uint16_t v) { return std::uint8_t((v << 3) | (v >> 2)); }
std::uint8_t expand6(std::uint16_t v) { return std::uint8_t((v << 2) | (v >> 4)); }

} // namespace

void Nt35510::State::reset_registers()
{
  for (auto &bank : registers)
    bank.fill(-1);
}

Nt35510::Nt35510(const VirtualClock &clock) : clock_(clock), state_(std::make_unique<State>())
{
  // The stream points into the heap-held State, so that object must stay in place: a restore has
  // to assign into it, not swap in another.
  stream_.cells = state_->memory.data();
}

std::optional<std::uint8_t> Nt35510::reg(int page, std::uint16_t address) const
{
  const std::int16_t v = state_->registers[std::size_t(page + 1)][address];
  if (v < 0)
    return std::nullopt;
  return std::uint8_t(v);
}

void Nt35510::note_unknown(const char *what, std::uint16_t word)
{
  State &s = *state_;
  ++s.unknown_count;
  if (s.unknown_examples.size() < kKeptExamples) {
    char text[64];
    std::snprintf(text, sizeof text, "%s 0x%04X (address 0x%04X)", what, word, address_);
    s.unknown_examples.emplace_back(text);
  }
}

void Nt35510::hardware_reset()
{
  State &s = *state_;
  // Taken before the flags change, because displaying() reads them. Frame memory, id_word, the
  // unknown-access record and in_reset are left alone, so the pixels outlive a reset.
  const bool was_showing = displaying();
  s.sleeping = true;
  s.display_on = false;
  s.address_mode = 0;
  s.pixel_format = 0x66;
  s.tearing = 0;
  s.column_bytes = {0x00, 0x00, 0x01, 0xDF};
  s.row_bytes = {0x00, 0x00, 0x03, 0x1F};
  s.page = -1;
  s.page_select = {};
  s.reset_registers();
  mode_ = Mode::Idle;
  stream_.room = 0;
  address_ = 0;
  if (was_showing)
    note_change();
}

void Nt35510::set_reset_line(bool level)
{
  State &s = *state_;
  if (!level && !s.in_reset) {
    // hardware_reset() runs with in_reset already set, so it sees a dark display and notes no
    // change itself; the state from before the line fell has to be kept here.
    const bool was_showing = displaying();
    s.in_reset = true;
    hardware_reset();
    if (was_showing)
      note_change();
  } else if (level && s.in_reset) {
    s.in_reset = false;
  }
}

void Nt35510::write_command(std::uint16_t word)
{
  State &s = *state_;
  if (s.in_reset) {
    note_unknown("command during reset", word);
    return;
  }
  address_ = word;
  stream_.room = 0; // only a memory write opens the inline path
  switch (word) {
  case kNop:
    mode_ = Mode::Idle;
    return;
  case kSoftReset:
    hardware_reset();
    return;
  case kSleepIn:
  case kSleepOut: {
    const bool was = displaying();
    s.sleeping = word == kSleepIn;
    mode_ = Mode::Idle;
    if (was != displaying())
      note_change();
    return;
  }
  case kDisplayOff:
  case kDisplayOn: {
    const bool was = displaying();
    s.display_on = word == kDisplayOn;
    mode_ = Mode::Idle;
    if (was != displaying())
      note_change();
    return;
  }
  case kMemoryWrite:
    start_window();
    // A refused window leaves no room, and write_data() then drops the pixels; start_window() has
    // already recorded the refusal once.
    stream_.room = window_ok_ ? std::uint32_t(x1_ - x0_ + 1) : 0;
    mode_ = Mode::MemoryWrite;
    return;
  case kMemoryRead:
    start_window();
    read_row_left_ = window_ok_ ? std::uint32_t(x1_ - x0_ + 1) : 0;
    dummy_pending_ = true;
    read_left_ = 0;
    mode_ = Mode::MemoryRead;
    return;
  case kReadId1:
    mode_ = Mode::ReadId;
    return;
  default:
    mode_ = Mode::Parameter;
    return;
  }
}

void Nt35510::write_data(std::uint16_t word)
{
  // This hot path needs no reset check: a falling reset line sets the mode to Idle, and
  // write_command() opens no memory write until the line rises.
  if (mode_ == Mode::MemoryWrite) [[likely]] {
    if (window_ok_) [[likely]] {
      if (stream_.room == 0)
        next_row(stream_.room);
      stream_.put(word, clock_.now());
    }
    return;
  }
  if (state_->in_reset) {
    note_unknown("data during reset", word);
    return;
  }
  if (mode_ != Mode::Parameter) {
    note_unknown("data without a parameter address", word);
    return;
  }
  if (word > 0xFF)
    note_unknown("parameter with a high byte", word);
  // address_ does not advance, so a second data word overwrites the same register; each parameter
  // needs its own command write.
  store_parameter(address_, std::uint8_t(word));
}

void Nt35510::store_parameter(std::uint16_t address, std::uint8_t value)
{
  State &s = *state_;
  const std::uint16_t command = address & 0xFF00;
  const unsigned index = address & 0xFF;
  bool known = true;
  if (command == kColumnAddress && index < 4)
    s.column_bytes[index] = value;
  else if (command == kRowAddress && index < 4)
    s.row_bytes[index] = value;
  else if (address == kTearingOn)
    s.tearing = value;
  else if (address == kAddressMode)
    s.address_mode = value;
  else if (address == kPixelFormat)
    s.pixel_format = value;
  else if (command == kPageSelect && index < 5) {
    s.page_select[index] = value;
    // Only the fifth byte decides. 55 AA 52 08 01 selects page 1, while a wrong key or a page
    // above 1 drops back to no page, which blocks manufacturer writes.
    if (index == 4) {
      const bool key = s.page_select[0] == 0x55 && s.page_select[1] == 0xAA && s.page_select[2] == 0x52 &&
                       s.page_select[3] == 0x08;
      s.page = key && value <= 1 ? value : -1;
      if (!key || value > 1)
        note_unknown("page select", value);
    }
  } else if (is_manufacturer(address)) {
    if (s.page < 0) {
      known = false;
      note_unknown("manufacturer register without a page", address);
    }
  } else {
    known = false;
    note_unknown("parameter for unknown register", address);
  }
  if (!known)
    return;
  // Page-select bytes go to bank 0 whatever the page; 0xB100 written with page 1 enabled goes to
  // bank 2.
  const int bank = (is_manufacturer(address) && command != kPageSelect) ? s.page + 1 : 0;
  s.registers[std::size_t(bank)][address] = value;
}

std::size_t Nt35510::physical_index(std::uint8_t m, int x, int y)
{
  // The swap comes first, and the mirrors then act on physical axes. With exchange and column
  // order set, (10, 20) becomes column 479 - 20 = 459, row 10, index 10 * 480 + 459 = 5259.
  int px = (m & kExchange) ? y : x;
  int py = (m & kExchange) ? x : y;
  if (m & kColumnOrder)
    px = kWidth - 1 - px;
  if (m & kRowOrder)
    py = kHeight - 1 - py;
  return std::size_t(py) * kWidth + std::size_t(px);
}

std::size_t Nt35510::index_of(int x, int y) const { return physical_index(state_->address_mode, x, y); }

void Nt35510::start_window()
{
  const State &s = *state_;
  x0_ = (s.column_bytes[0] << 8) | s.column_bytes[1];
  x1_ = (s.column_bytes[2] << 8) | s.column_bytes[3];
  y0_ = (s.row_bytes[0] << 8) | s.row_bytes[1];
  y1_ = (s.row_bytes[2] << 8) | s.row_bytes[3];
  const bool exchanged = s.address_mode & kExchange;
  const int w = exchanged ? kHeight : kWidth;
  const int h = exchanged ? kWidth : kHeight;
  // Both ends are inclusive. With exchange set the limits are 800 by 480, so the default rows
  // 0..799 are refused until the row registers are rewritten.
  window_ok_ = x0_ <= x1_ && y0_ <= y1_ && x1_ < w && y1_ < h;
  if (!window_ok_) {
    note_unknown("window outside the panel, start", std::uint16_t(x0_));
    return;
  }
  y_ = y0_;
  stream_.index = std::ptrdiff_t(index_of(x0_, y_));
  // Index step of one column to the right in the current address mode.
  const std::uint8_t m = s.address_mode;
  if (m & kExchange)
    stream_.step = (m & kRowOrder) ? -kWidth : kWidth;
  else
    stream_.step = (m & kColumnOrder) ? -1 : 1;
}

void Nt35510::next_row(std::uint32_t &left)
{
  y_ = y_ < y1_ ? y_ + 1 : y0_; // past the last row the walk starts over
  stream_.index = std::ptrdiff_t(index_of(x0_, y_));
  left = std::uint32_t(x1_ - x0_ + 1);
}

std::uint8_t Nt35510::next_read_byte()
{
  if (read_left_ == 0) {
    if (read_row_left_ == 0)
      next_row(read_row_left_);
    // Each pixel unpacks to three bytes, but a word carries two, so two pixels take three reads:
    // R1G1, B1R2, G2B2. read_left_ carries the odd byte over between calls.
    const std::uint16_t p = state_->memory[std::size_t(stream_.index)];
    read_bytes_ = {expand5(p >> 11), expand6((p >> 5) & 0x3F), expand5(p & 0x1F)};
    read_left_ = 3;
    stream_.index += stream_.step;
    --read_row_left_;
  }
  return read_bytes_[std::size_t(3 - read_left_--)];
}

std::uint16_t Nt35510::read_data()
{
  if (state_->in_reset) {
    note_unknown("read during reset", 0);
    return 0;
  }
  switch (mode_) {
  case Mode::ReadId:
    return state_->id_word;
  case Mode::MemoryRead:
    if (!window_ok_)
      return 0;
    if (dummy_pending_) {
      dummy_pending_ = false;
      return 0;
    }
    {
      // Two statements fix the order; within one expression the compiler could fetch the low byte
      // first.
      const std::uint8_t hi = next_read_byte();
      const std::uint8_t lo = next_read_byte();
      return std::uint16_t((hi << 8) | lo);
    }
  default:
    note_unknown("read without a read command", 0);
    return 0;
  }
}

} // namespace sim
