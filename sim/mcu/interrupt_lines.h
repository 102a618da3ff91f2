// Interrupt requests from the peripherals to the core's interrupt controller.
//
// Each line is one input of the NVIC, by the chip's interrupt number (exception 16 + n;
// irq_numbers.h gives them for each family). A peripheral either holds its line at a level
// (high while one of its enabled flags is set, as the chips' request lines are: the NVIC
// pends the interrupt on the rising edge, and again at the handler's return or after a
// clear of the pending bit while the line is still high) or sends a pulse (one request,
// pended once, the level unchanged).
//
// A line that time alone raises (a timer's overflow, the end of a character) is told in
// advance with raise_at(): the lines share one clock event, so the request reaches the
// NVIC at its due time, an idle skip stops there and a sleeping core wakes. Whoever
// listens (the image engine's NVIC) is the sink; the native build has none, and the lines
// are kept and ignored.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/virtual_clock.h"

namespace sim {

class InterruptLines final : public TimedEvent
{
public:
  static constexpr int kLines = 96; // the NVIC's inputs on both chips (F1 60, F4 82 used)

  // Sees each request: a line rising, or a pulse.
  class Sink
  {
  public:
    virtual void on_request(int line) = 0;

  protected:
    ~Sink() = default;
  };

  explicit InterruptLines(VirtualClock &clock);
  ~InterruptLines();
  InterruptLines(const InterruptLines &) = delete;
  InterruptLines &operator=(const InterruptLines &) = delete;
  void reset(); // every line low, nothing scheduled

  // The level now; drops a rise scheduled for the line.
  void set(int line, bool high);
  // The line goes high at `when` (now if it is past; kNever: no rise scheduled).
  void raise_at(int line, Time when);
  // One request now.
  void pulse(int line);

  bool high(int line) const
  {
    return line >= 0 && line < kLines && ((levels_[line / 32] >> (line % 32)) & 1U);
  }
  bool any_high() const { return (levels_[0] | levels_[1] | levels_[2]) != 0; }
  Time rise_time(int line) const { return line >= 0 && line < kLines ? due_[std::size_t(line)] : kNever; }

  void set_sink(Sink *sink) { sink_ = sink; }
  void on_time(Time when) override;

private:
  void reschedule();
  VirtualClock &clock_;
  VirtualClock::Slot slot_;
  Sink *sink_ = nullptr;
  std::array<std::uint32_t, kLines / 32>
      levels_{}; // no <bitset>: the firmware's host build, whose printf is a macro, includes this
  std::array<Time, kLines> due_;
};

} // namespace sim
