// The basic timer TIM6, counted from virtual time.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"

namespace sim {

// TIM6: prescaler, 16-bit up-counter with auto-reload, started and stopped by the firmware.
class BasicTimer
{
public:
  void reset()
  {
    std::function<void()> told = std::move(clock_told);
    *this = BasicTimer{};
    clock_told = std::move(told);
  }
  // The register model's: the timer clock changed (its next overflow moves).
  std::function<void()> clock_told;
  void set_clock(Time now, Rate timer_clock);
  void init(Time now, std::uint32_t prescaler, std::uint32_t period);
  void start(Time now);
  void stop(Time now);
  void set_counter(Time now, std::uint32_t value);
  // A new auto-reload value, in force at once (the counter goes on from where it is).
  void set_period(Time now, std::uint32_t period);
  std::uint32_t counter(Time now) const;
  // When the counter next steps, and next wraps from the auto-reload value to 0 (kNever
  // while stopped).
  Time next_step(Time now) const;
  Time next_wrap(Time now) const;
  bool running() const { return running_; }
  std::uint32_t prescaler() const { return psc_; }
  std::uint32_t period() const { return arr_; }

private:
  // Steps are counted from `origin_`: the n-th comes n step periods after it, exactly.
  Time progress(Time now) const; // since the last step
  std::uint32_t psc_ = 0, arr_ = 0xFFFF;
  Rate clock_;
  Period step_; // PSC + 1 cycles of the timer clock
  bool running_ = false;
  std::uint32_t count_ = 0; // counter when stopped, or at `origin_` when running
  Time origin_ = 0;         // running: time of the last counter step
  Time phase_ = 0;          // prescaler progress kept across a stop
};

} // namespace sim
