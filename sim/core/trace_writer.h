// The text trace: one access a line, with its virtual time in nanoseconds.
//
//   12345678 W REG 0x2A00          store with register select low
//   12345700 W RAM 0x0001          store with register select high
//   12345800 R RAM 0x0080          load
//   12346000 W RAM 0xFFFF x384000  a run of identical data stores
//   12400000 PIN PB1 0             the panel's reset and backlight lines
//   12400111 PIN PB13 1            with all pins: every other line too (the touch
//                                  controller's clock, data, chip select, pen down)
//   12500000 UART "id is 80"       bytes sent back to back on a serial port (each after
//                                  the one before at the pace of the first two; a
//                                  longer pause starts a new line at its own time)
//   12600000 RD RCC.CR 0x03030083  with --trace-regs: a peripheral register read
//   12600050 WR GPIOB.BSRR 0x00000002  and a write
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "bus.h"

namespace sim {

class TraceWriter final : public BoardObserver
{
public:
  // Which pins are traced: by default the panel's backlight (PB0) and reset (PB1) lines;
  // with `all_pins` every level change of every pin (the touch lines change about 50 times
  // per conversion, so a whole cycle gives millions of lines).
  explicit TraceWriter(std::FILE *out, bool all_pins = false);
  ~TraceWriter() { flush(); }
  TraceWriter(const TraceWriter &) = delete;
  TraceWriter &operator=(const TraceWriter &) = delete;

  void on_bus(Time t, BusOp op, std::uint16_t value) override;
  void on_pin(Time t, char port, int pin, bool level) override;
  void on_uart(Time t, int usart, std::uint8_t byte) override;
  RepeatCount *repeat_count() override { return &repeats_; }
  // A peripheral register access of the image engine: "<t> RD RCC.CR 0x03030083".
  void on_register(Time t, bool write, std::string_view name, std::uint32_t value);
  void flush(); // writes what is still folded and what is buffered, and flushes the file
  std::uint64_t lines() const { return lines_; }
  // A write to the file came out short (the lines from there on are lost).
  bool failed() const { return failed_; }

private:
  // Lines are formatted by hand into a large buffer that goes out in one write when full:
  // a whole cycle gives about a million lines.
  static constexpr std::size_t kBuffer = std::size_t(1) << 20;
  static constexpr std::size_t kLongestLine = 64;      // everything but a console line's text
  static constexpr Time kSlowestByte = from_us(8'400); // 10 bits at 1200 baud
  void flush_run();
  void flush_text();
  void begin_line(Time t); // makes room for a line, then writes its time and a space
  char *line_at(Time t);   // the same, returning the cursor after it (used_ unchanged)
  void put(char c) { buffer_[used_++] = c; }
  void put(const char *text);
  void put_hex8(std::uint32_t value);   // 0x12345678
  void put_text(std::string_view text); // of any length
  void put_decimal(std::uint64_t value);
  void write_out();

  std::FILE *out_;
  bool all_pins_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
  // A run of identical data stores.
  Time run_time_ = 0;
  std::uint16_t run_value_ = 0;
  std::uint64_t run_count_ = 0;
  RepeatCount repeats_; // stores of the run that the bus counted for it
  // Console bytes sent back to back: the first one's time, the last one's, their pace.
  Time text_time_ = 0;
  Time text_last_ = 0;
  Time text_pace_ = 0;
  int text_usart_ = 0;
  std::string text_;
  std::uint64_t lines_ = 0;
  // The time's millisecond part as last formatted (0: none yet).
  std::uint64_t ms_ = 0;
  char ms_text_[16] = {}; // at most 14 digits
  std::uint8_t ms_digits_ = 0;
};

} // namespace sim
