// The time base of a general-purpose or basic timer in virtual time: a prescaler of
// PSC + 1 timer-clock cycles a step, and a counter that counts up from 0 to the auto-reload
// value, down from it to 0, or up and down between them (center-aligned), with an update
// event at each overflow or underflow. Nothing is ticked: the counter and the events are
// computed from the time since the last change (a write, an update that brings new
// preloads in, a clock change), so that no step drifts.
#pragma once

#include <cstdint>

#include "sim/core/clock_period.h"

namespace sim {

class TimerCounter
{
public:
  enum class Mode : std::uint8_t
  {
    Up,
    Down,
    Center, // up to ARR, down to 0, an update at both ends
  };

  explicit TimerCounter(std::uint32_t max) : max_(max) {}
  void reset(Time now);

  // The timer clock (stopped while the block's clock enable is off).
  void set_clock(Time now, Rate clock);
  const Rate &clock() const { return clock_; }
  void start(Time now);
  void stop(Time now);
  bool running() const { return running_; }

  // In force at once: the counter goes on from where it is, in its prescaler step.
  void set_counter(Time now, std::uint32_t value);
  void set_mode(Time now, Mode mode, bool down);
  void set_period(Time now, std::uint32_t arr);
  // An update event now (UG): the prescaler and the counter start afresh, with `psc` and
  // `arr` in force; the counter from the auto-reload value when counting down, else 0.
  void restart(Time now, std::uint32_t psc, std::uint32_t arr);

  std::uint32_t counter(Time now) const;
  bool counting_down(Time now) const; // CR1.DIR as the hardware shows it
  std::uint32_t prescaler() const { return psc_; }
  std::uint32_t period() const { return arr_; }

  // The first update event after the last fold, and when the counter next steps (kNever:
  // none while stopped, blocked or unclocked).
  Time next_event() const;
  Time next_step(Time now) const;
  // The update events up to `now` since the last fold: how many, and the time of the first.
  // fold() moves the time base to the `k`-th (0: the first) of them, the counter at its
  // reload value, with `psc` and `arr` in force from there on; stop_at_event() is the same
  // for the one-pulse mode, which stops the counter there.
  std::uint64_t events_until(Time now) const;
  Time event_time(std::uint64_t k) const;
  void fold(std::uint64_t k, std::uint32_t psc, std::uint32_t arr);
  void stop_at_event(std::uint32_t psc, std::uint32_t arr);

private:
  struct Position
  {
    std::uint64_t value;
    bool down;
  };
  bool blocked() const { return arr_ == 0 || step_.stopped(); } // a zero ARR holds the counter
  std::uint64_t steps(Time now) const;
  std::uint64_t first_event() const; // in steps from the origin
  std::uint64_t between() const { return mode_ == Mode::Center ? arr_ : std::uint64_t(arr_) + 1; }
  Position at(std::uint64_t n) const; // the counter n steps after the origin
  Position reload(std::uint64_t k) const;
  void rebase(Time now); // a new origin at `now`, the counter and the prescaler kept
  void set_step();

  std::uint32_t max_;
  std::uint32_t psc_ = 0, arr_ = 0;
  Mode mode_ = Mode::Up;
  Rate clock_;
  Period step_;
  bool running_ = false;
  // From the origin on (running) the counter steps at the end of each step period; `count_`
  // and `down_` are the counter and its direction at the origin (or while stopped), `phase_`
  // the prescaler's progress kept while stopped or unclocked.
  Time origin_ = 0;
  std::uint64_t count_ = 0;
  bool down_ = false;
  Time phase_ = 0;
};

} // namespace sim
