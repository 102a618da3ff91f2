/*
 * Works out a prescaled up-counter from virtual time on demand, with nothing run per tick. While
 * running, the count is `count_` plus the whole steps since `origin_`, modulo ARR + 1; while
 * stopped, `count_` and the prescaler remainder in `phase_` hold the state. A change of clock or
 * reload value first folds the elapsed steps into `count_` under the old settings.
 */
#include "basic_timer.h"

namespace sim {

void BasicTimer::set_clock(Time now, Rate timer_clock)
{
  if (timer_clock == clock_)
    return;
  const bool was_running = running_;
  // Folds in the steps made at the old rate before `step_` changes; otherwise they would be
  // recounted at the new one.
  stop(now);
  clock_ = timer_clock;
  step_ = Period::of(clock_) * (psc_ + 1);
  if (was_running)
    start(now);
  if (clock_told)
    clock_told();
}

void BasicTimer::init(Time now, std::uint32_t prescaler, std::uint32_t period)
{
  psc_ = prescaler & 0xFFFF;
  arr_ = period & 0xFFFF;
  step_ = Period::of(clock_) * (psc_ + 1);
  // The update event that loads the prescaler also clears the counter and the prescaler.
  count_ = 0;
  phase_ = 0;
  if (running_)
    origin_ = now;
}

void BasicTimer::set_period(Time now, std::uint32_t period)
{
  // Rebases the count while the old ARR is still the modulus.
  set_counter(now, counter(now));
  arr_ = period & 0xFFFF;
}

Time BasicTimer::progress(Time now) const
{
  return now - origin_ - step_.ticks(step_.cycles_in(now - origin_));
}

Time BasicTimer::next_step(Time now) const
{
  if (!running_ || step_.stopped())
    return kNever;
  return origin_ + step_.ticks(step_.cycles_in(now - origin_) + 1);
}

Time BasicTimer::next_wrap(Time now) const
{
  if (!running_ || step_.stopped())
    return kNever;
  const std::uint32_t c = counter(now);
  const Time to_end = c <= arr_ ? Time(arr_ - c) : Time(0xFFFF - c); // above ARR: on to 0xFFFF
  return origin_ + step_.ticks(step_.cycles_in(now - origin_) + 1 + to_end);
}

void BasicTimer::start(Time now)
{
  if (running_)
    return;
  running_ = true;
  origin_ = now - std::min(phase_, now);
}

void BasicTimer::stop(Time now)
{
  if (!running_)
    return;
  count_ = counter(now);
  phase_ = step_.stopped() ? 0 : progress(now);
  running_ = false;
}

void BasicTimer::set_counter(Time now, std::uint32_t value)
{
  if (running_)
    origin_ = now - (step_.stopped() ? 0 : progress(now));
  count_ = value & 0xFFFF;
}

std::uint32_t BasicTimer::counter(Time now) const
{
  if (!running_ || step_.stopped())
    return count_;
  const std::uint64_t steps = step_.cycles_in(now - origin_);
  const std::uint64_t modulus = std::uint64_t(arr_) + 1;
  // With ARR 9, a count of 7 and 5 steps: 12 % 10 = 2.
  return std::uint32_t((count_ + steps) % modulus);
}

} // namespace sim
