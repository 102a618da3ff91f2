// Window watchdog of both families: a free-running 7-bit down-counter (CR.T) stepping every
// 4096 · 2^WDGTB cycles of PCLK1 while its clock is enabled. Once WDGA is set (only a
// reset clears it) the chip resets, with RCC_CSR.WWDGRSTF, when T6 falls (the counter
// from 0x40 to 0x3F), when T6 is written 0, or when CR is written while the counter is
// above the window (CFR.W). EWIF rises as the counter reaches 0x40; with EWI set (only a
// reset clears it) it drives the early-wakeup interrupt.
#include "sim/core/run_control.h"
#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kWwdgRstf = 1U << 30;
constexpr std::uint32_t kWdga = 1U << 7, kEwi = 1U << 9, kEwif = 1U << 0;
constexpr std::uint32_t kCr = 0x00, kCfr = 0x04;

class Wwdg final : public TableBlock<Wwdg>, private TimedEvent, private ClockListener
{
public:
  Wwdg(Mcu &mcu, std::uint32_t clock_enable);
  ~Wwdg() override
  {
    mcu_.clock_listeners.remove(*this);
    mcu_.clock().detach(slot_);
  }
  void reset() override
  {
    reset_words();
    count_ = 0x7F;
    origin_ = now();
    phase_ = 0;
    ewif_ = false;
    mcu_.clock().cancel(slot_);
    mcu_.wwdg_reset_at = kNever; // a system reset stops it
    set_step();
    update_line();
  }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }
  void sync() override
  {
    if (reaches_early_wakeup(steps(now())))
      ewif_ = true;
    rebase();
    update_line();
  }

  std::uint32_t cr(std::uint32_t stored) const { return (stored & kWdga) | counter_at(steps(now())); }
  void set_cr(std::uint32_t w, std::uint32_t old, std::uint32_t written)
  {
    const bool active = old & kWdga;
    if (active && (old & 0x7FU) > (word_at(kCfr) & 0x7FU))
      reset_chip(); // refreshed before the window opened
    word_at(kCr) = w | (old & kWdga);
    count_ = written & 0x7FU;
    origin_ = now();
    phase_ = 0;
    if ((w & kWdga) && !(count_ & 0x40U))
      reset_chip(); // T6 written 0
    arm();
    update_line();
  }
  Time cr_next() const { return step_.stopped() ? kNever : origin_ + step_.ticks(steps(now()) + 1); }
  void set_cfr(std::uint32_t w, std::uint32_t old, std::uint32_t)
  {
    word_at(kCfr) = w | (old & kEwi);
    rebase();
    set_step();
    arm();
    update_line();
  }
  std::uint32_t sr(std::uint32_t) const { return ewif_ || reaches_early_wakeup(steps(now())) ? kEwif : 0U; }
  void set_sr(std::uint32_t w, std::uint32_t, std::uint32_t) // rc_w0
  {
    ewif_ = w & kEwif;
    update_line();
  }
  Time sr_next() const { return ewif_ ? kNever : early_wakeup_time(); }

private:
  Time now() const { return mcu_.clock().now(); }
  std::uint64_t steps(Time t) const
  {
    return step_.stopped() || t < origin_ ? 0 : step_.cycles_in(t - origin_);
  }
  std::uint32_t counter_at(std::uint64_t n) const { return std::uint32_t((count_ + 128 - n % 128) % 128); }
  // The steps from the origin to the next time the counter reaches 0x40 (from 0x41).
  std::uint64_t to_early_wakeup() const
  {
    const std::uint64_t k = (count_ + 128 - 0x40) % 128;
    return k == 0 ? 128 : k;
  }
  bool reaches_early_wakeup(std::uint64_t n) const { return !step_.stopped() && n >= to_early_wakeup(); }
  Time early_wakeup_time() const
  {
    return step_.stopped() ? kNever : origin_ + step_.ticks(to_early_wakeup());
  }
  void set_step()
  {
    const Rate pclk1 = clocked() ? mcu_.rcc.pclk1() : Rate{};
    step_ = Period::of(pclk1) * (std::uint64_t(4096) << ((word_at(kCfr) >> 7) & 3U));
    if (!step_.stopped() && step_.cycles_in(phase_) != 0)
      phase_ = 0;
    origin_ = now() - std::min(phase_, now());
  }
  // A new origin at the present step, the prescaler's progress kept.
  void rebase()
  {
    if (step_.stopped())
      return;
    const std::uint64_t n = steps(now());
    count_ = counter_at(n);
    phase_ = now() - (origin_ + step_.ticks(n));
    origin_ = now() - phase_;
  }
  // While active: the reset when T6 falls (at once when it is clear), told to the run as a
  // reset to come.
  void arm()
  {
    if (!(word_at(kCr) & kWdga))
      return;
    const Time at = !(count_ & 0x40U) ? now()
                    : step_.stopped() ? kNever
                                      : origin_ + step_.ticks(count_ - 0x3FU);
    mcu_.clock().schedule(slot_, at);
    mcu_.wwdg_reset_at = at;
  }
  void update_line()
  {
    const bool enabled = word_at(kCfr) & kEwi;
    if (!enabled || ewif_) {
      mcu_.irq.set(irq_, enabled && ewif_);
      return;
    }
    mcu_.irq.set(irq_, false);
    mcu_.irq.raise_at(irq_, early_wakeup_time());
  }
  void on_clocks() override
  {
    sync();
    set_step();
    arm();
    update_line();
  }
  [[noreturn]] void reset_chip()
  {
    mcu_.reset_flags |= kWwdgRstf;
    throw SystemResetRequest{};
  }
  void on_time(Time) override { reset_chip(); }

  Mcu &mcu_;
  std::uint32_t clock_enable_;
  int irq_;
  VirtualClock::Slot slot_;
  Period step_;                // 4096 · 2^WDGTB cycles of PCLK1
  std::uint32_t count_ = 0x7F; // at the origin
  Time origin_ = 0, phase_ = 0;
  bool ewif_ = false;
};

using W = Wwdg;
const Reg<W> kWwdg[] = {
    // T [6:0], WDGA [7]
    {.name = "CR",
     .offset = kCr,
     .reset = 0x7F,
     .writable = 0xFF,
     .get = &W::cr,
     .put = &W::set_cr,
     .next = &W::cr_next},
    // W [6:0], WDGTB [8:7], EWI [9]
    {.name = "CFR", .offset = kCfr, .reset = 0x7F, .writable = 0x3FF, .put = &W::set_cfr},
    {.name = "SR", .offset = 0x08, .clear0 = kEwif, .get = &W::sr, .put = &W::set_sr, .next = &W::sr_next},
};

Wwdg::Wwdg(Mcu &mcu, std::uint32_t clock_enable)
    : TableBlock<Wwdg>("WWDG", 0x40002C00, 0x400, kWwdg), mcu_(mcu), clock_enable_(clock_enable),
      irq_(irq::numbers(mcu.family()).wwdg), slot_(mcu.clock().attach(*this))
{
  mcu.clock_listeners.add(*this);
  set_step();
}

} // namespace

std::unique_ptr<Block> make_wwdg(Mcu &mcu, std::uint32_t clock_enable)
{
  return std::make_unique<Wwdg>(mcu, clock_enable);
}

} // namespace sim::regs
