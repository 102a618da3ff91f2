// The core's system timer.
#pragma once

#include <cstdint>
#include <functional>

#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"
#include "sim/mcu/core_regs.h"

namespace sim {

// 1 kHz tick: counts core cycles, raises the tick interrupt through `handler`.
class SysTick final : public TimedEvent
{
public:
  SysTick(VirtualClock &clock, CoreRegs &core);
  ~SysTick();
  SysTick(const SysTick &) = delete;
  SysTick &operator=(const SysTick &) = delete;
  void reset();
  // Counting `clock` (the core clock, or it divided by 8) from now: the n-th wrap comes
  // n * (reload + 1) of its cycles later, exactly.
  void start(std::uint32_t reload, Rate clock);
  bool running() const { return running_; }
  std::uint32_t reload() const { return reload_; }
  Time next_wrap() const { return running_ ? clock_.due(slot_) : kNever; }
  const Period &cycle() const { return cycle_; } // one count
  void unmasked();                               // run a tick that fell due while interrupts were masked
  std::function<void()> handler;
  void on_time(Time when) override;

private:
  VirtualClock &clock_;
  CoreRegs &core_;
  VirtualClock::Slot slot_;
  bool running_ = false;
  bool pending_ = false;
  std::uint32_t reload_ = 0;
  Period cycle_, wrap_;
  Time origin_ = 0;
  std::uint64_t wraps_ = 0;
};

} // namespace sim
