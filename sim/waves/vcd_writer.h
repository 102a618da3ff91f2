// A Value Change Dump (IEEE 1364) of the board's wires, 1 ns a step, from the events the
// board's observers see: the panel's bus lines with each access's address and data phases
// where the programmed FSMC timing places them, the backlight and panel reset pins, the
// touch controller's lines, and the console's TX line bit by bit at its baud rate.
//
// Events arrive in the order of virtual time, but a bus access is told at its end while
// its strobes started earlier, and a byte's bits lie ahead of the moment it is handed to
// the serial port: changes wait in two small queues until nothing earlier can come.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "sim/core/bus.h"
#include "sim/core/virtual_clock.h"
#include "sim/mcu/mcu.h"
#include "vcd_groups.h"

namespace sim {

struct VcdConfig
{
  Time from = 0;    // the dump starts here, with every signal's value at that time
  Time to = kNever; // and ends here
  unsigned groups = kVcdAll;
  int console_usart = 1; // the serial port whose TX line is drawn
};

class VcdWriter final : public BoardObserver
{
public:
  // Writes the header at once; `out` stays the caller's. `mcu` gives the bus timing, the
  // clocks and the serial port's divisor and frame at each event.
  VcdWriter(const Mcu &mcu, std::FILE *out, VcdConfig config);
  VcdWriter(const VcdWriter &) = delete;
  VcdWriter &operator=(const VcdWriter &) = delete;

  // The observer kinds (ObserverSet) the chosen groups need.
  unsigned observer_kinds() const;

  void on_bus(Time t, BusOp op, std::uint16_t value) override;
  void on_pin(Time t, char port, int pin, bool level) override;
  void on_uart(Time t, int usart, std::uint8_t byte) override;

  // Writes what is still queued up to `end` (or the window's end) and the closing time;
  // throws std::runtime_error if any write failed.
  void finish(Time end);
  std::uint64_t changes_written() const { return written_; }

  enum Signal : std::uint8_t
  {
    kNE4,
    kNOE,
    kNWE,
    kA16,
    kD, // the 16-bit vector; its bits follow
    kD0,
    kPB0 = kD0 + 16,
    kPB1,
    kPB13,
    kPB14,
    kPB15,
    kPC4,
    kPC5,
    kTX,
    kSignals,
  };

private:
  struct Change
  {
    Time t;
    std::uint16_t value;
    Signal signal;
  };
  void header();
  void push(Time t, Signal s, std::uint16_t value);
  void flush(Time limit);
  void emit(const Change &c);
  void start_dump();
  void set_value(Signal s, std::uint16_t value);
  void write_value(Signal s, std::uint16_t value);
  void write_vector(std::uint16_t value);
  void write_time(Time t);
  void out(const char *text, std::size_t n);
  void drain();
  Time horizon() const;
  bool wanted(Signal s) const;

  const Mcu &mcu_;
  std::FILE *file_;
  VcdConfig config_;
  std::array<std::uint16_t, kSignals> value_{};
  std::deque<Change> pending_; // sorted by time
  std::deque<Change> serial_;  // the TX line's bits, ahead of time
  Time line_free_at_ = 0;
  std::uint16_t tx_level_ = 1;
  bool started_ = false, ended_ = false, failed_ = false;
  std::uint64_t last_ns_ = ~std::uint64_t{0};
  std::uint64_t written_ = 0;
  std::string buffer_;
};

} // namespace sim
