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
  // Counting `hclk` / `divisor` (the core clock, or it divided by 8) from now: the n-th
  // wrap comes n * (reload + 1) of its cycles later, exactly.
  void start(std::uint32_t reload, Rate hclk, std::uint32_t divisor = 1);
  // A new clock (HCLK changed, or CLKSOURCE): the count goes on from where it is, at the
  // new rate from now.
  void set_clock(Rate hclk, std::uint32_t divisor);
  void hclk_changed(Rate hclk) { set_clock(hclk, divisor_); }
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
  std::uint32_t reload_ = 0, divisor_ = 1;
  Rate hclk_;
  Period cycle_;
  // The k-th wrap from `origin_` comes first_ + k * (reload + 1) cycles after it.
  Time origin_ = 0;
  std::uint64_t first_ = 0, wraps_ = 0;
  void schedule_wrap();
};

} // namespace sim
