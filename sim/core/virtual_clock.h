// Virtual time of the simulated board.
//
// Time is counted in ticks of a 1.008 THz reference (2^13 3^2 5^9 7 Hz): a nanosecond is
// 1008 ticks, and a cycle of every clock the chips commonly run at (8, 16, 36, 42, 48, 56,
// 72, 84, 120, 128, 168 MHz, and those divided by any AHB or APB prescaler) is a whole
// number of them (one 72 MHz core cycle is 14000). Other settings keep the fraction
// (clock_period.h). 64 bits of ticks last 212 days. Waits advance the time; they never
// take host time.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace sim {

using Time = std::uint64_t;

inline constexpr Time kReferenceHz = 1'008'000'000'000;
inline constexpr Time kTicksPerNs = kReferenceHz / 1'000'000'000;
inline constexpr Time kNever = std::numeric_limits<Time>::max();

// From whole units, saturating at kNever.
constexpr Time from_ns(std::uint64_t ns) { return ns > kNever / kTicksPerNs ? kNever : ns * kTicksPerNs; }
constexpr Time from_us(std::uint64_t us) { return us > kNever / 1000 ? kNever : from_ns(us * 1000); }
constexpr Time from_ms(std::uint64_t ms)
{
  return ms > kNever / 1'000'000 ? kNever : from_ns(ms * 1'000'000);
}
constexpr std::uint64_t to_ns(Time t) { return t / kTicksPerNs; }
constexpr double to_seconds(Time t) { return double(t) / double(kReferenceHz); }
// Ticks per cycle of a clock of `hz` that divides the reference (tests' shorthand; the
// models take any clock through Period, clock_period.h).
constexpr Time period_of(std::uint64_t hz) { return hz ? kReferenceHz / hz : kNever; }

// Something that happens at a point of virtual time (the tick interrupt, a picture, a limit).
class TimedEvent
{
public:
  virtual void on_time(Time when) = 0;

protected:
  ~TimedEvent() = default;
};

class VirtualClock
{
public:
  // The tick, the limit, the touch layer, the camera, the stylus, the run's watch, the
  // window, the peripherals' (interrupt lines, watchdog, DMA controllers), and a few for
  // tests.
  static constexpr int kSlots = 16;
  using Slot = int;

  Time now() const { return now_; }

  // The hot path: one add and one compare unless an event falls due.
  void advance(Time dt)
  {
    const Time target = now_ + dt;
    if (target >= next_due_)
      run_until(target);
    else
      now_ = target;
  }
  void advance_to(Time target)
  {
    if (target > now_)
      advance(target - now_);
  }
  // Jumps to the next pending event (a busy-wait that only an event can end).
  // Returns false when nothing is pending.
  bool advance_to_next_event();
  // Time the firmware spent waiting (delays, flags polled, sleep), as the engines tell it:
  // the board-time report takes it out of a screen's time to give its drawing time.
  void wait_to(Time target)
  {
    if (target > now_)
      waited_ += target - now_;
    advance_to(target);
  }
  void note_waited(Time dt) { waited_ += dt; }
  Time waited() const { return waited_; }

  Slot attach(TimedEvent &handler);
  void detach(Slot slot);
  void schedule(Slot slot, Time when);
  void cancel(Slot slot) { schedule(slot, kNever); }
  Time due(Slot slot) const { return slots_[slot].due; }
  Time next_due() const { return next_due_; }

private:
  struct Entry
  {
    TimedEvent *handler = nullptr;
    Time due = kNever;
  };
  void run_until(Time target);
  void recompute_next();

  Time now_ = 0;
  Time next_due_ = kNever;
  Time waited_ = 0;
  std::array<Entry, kSlots> slots_{};
};

} // namespace sim
