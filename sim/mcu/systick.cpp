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

static Time after(Time origin, Time ticks) { return ticks >= kNever - origin ? kNever : origin + ticks; }

void SysTick::start(std::uint32_t reload, Rate clock)
{
  reload_ = reload;
  cycle_ = Period::of(clock);
  wrap_ = cycle_ * (std::uint64_t(reload) + 1);
  running_ = true;
  origin_ = clock_.now();
  wraps_ = 0;
  clock_.schedule(slot_, after(origin_, wrap_.ticks(1)));
}

void SysTick::on_time(Time)
{
  ++wraps_;
  clock_.schedule(slot_, after(origin_, wrap_.ticks(wraps_ + 1)));
  if (core_.masked()) {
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
