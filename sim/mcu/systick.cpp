/*
 * Times the wraps of a down-counter as events on the virtual clock instead of stepping each count.
 * Starting or reclocking sets an origin and a first wrap, and each wrap schedules the next before
 * delivering its tick or holding it while interrupts are masked.
 */
#include "systick.h"

namespace sim {

SysTick::SysTick(VirtualClock &clock, CoreRegs &core) : clock_(clock), core_(core), slot_(clock.attach(*this))
{
}

SysTick::~SysTick() { clock_.detach(slot_); }

void SysTick::reset()
{
  running_ = false;
  pending_ = false;
  reload_ = 0;
  clock_.cancel(slot_);
}

// Compared by subtraction, so that a far wrap saturates at kNever instead of overflowing.
static Time after(Time origin, Time ticks) { return ticks >= kNever - origin ? kNever : origin + ticks; }

void SysTick::start(std::uint32_t reload, Rate hclk, std::uint32_t divisor)
{
  reload_ = reload;
  divisor_ = divisor;
  hclk_ = hclk;
  cycle_ = Period::of(hclk / divisor);
  running_ = true;
  origin_ = clock_.now();
  first_ = std::uint64_t(reload) + 1;
  wraps_ = 0;
  schedule_wrap();
}

void SysTick::schedule_wrap()
{
  // Computed from the origin, not the last wrap, so rounding does not build up: with reload 999,
  // the wraps fall at cycles 1000, 2000, 3000.
  const std::uint64_t cycles = first_ + wraps_ * (std::uint64_t(reload_) + 1);
  clock_.schedule(slot_, cycle_.stopped() ? kNever : after(origin_, cycle_.ticks(cycles)));
}

void SysTick::set_clock(Rate hclk, std::uint32_t divisor)
{
  if (hclk == hclk_ && divisor == divisor_)
    return;
  hclk_ = hclk;
  divisor_ = divisor;
  if (!running_)
    return;
  // The counts still to go before the next wrap (the one under way counted whole), at the
  // new rate from now on.
  const Time now = clock_.now(), next = clock_.due(slot_);
  std::uint64_t left = 0;
  if (cycle_.stopped()) {
    left = first_; // a count that had not begun
  } else if (next != kNever && next > now) {
    left = cycle_.cycles_in(next - now);
    // Rounds a partly elapsed count up: 2.5 cycles left become 3.
    if (cycle_.ticks(left) < next - now)
      ++left;
  }
  cycle_ = Period::of(hclk / divisor);
  origin_ = now;
  first_ = left;
  wraps_ = 0;
  schedule_wrap();
}

void SysTick::on_time(Time)
{
  ++wraps_;
  schedule_wrap();
  if (core_.masked()) {
    // A flag, not a counter: several wraps while masked give one tick.
    pending_ = true;
    return;
  }
  if (handler)
    handler();
}

void SysTick::unmasked()
{
  if (pending_ && !core_.masked()) {
    pending_ = false;
    if (handler)
      handler();
  }
}

} // namespace sim
