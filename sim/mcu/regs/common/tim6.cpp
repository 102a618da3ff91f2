// Basic timer TIM6 of both families over sim::BasicTimer: the counter runs on the APB1
// timer clock at its prescaler in virtual time. The prescaler and (with ARPE) the
// auto-reload value are preloads that each update event brings into force: UG, or an
// overflow while UDIS is clear. The update interrupt's line is high while UIF and UIE are
// both set, its rise at the next overflow scheduled in advance. The one-pulse mode is not
// modelled.
#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kCen = 1U << 0, kUdis = 1U << 1, kUrs = 1U << 2, kArpe = 1U << 7, kUif = 1U << 0,
                        kUie = 1U << 0;

class Tim6 final : public TableBlock<Tim6>
{
public:
  Tim6(Mcu &mcu, std::uint32_t clock_enable);
  ~Tim6() override { mcu_.tim6.clock_told = nullptr; }
  void reset() override
  {
    reset_words();
    uif_ = false;
    wrap_due_ = kNever;
    mcu_.irq.set(irq_, false);
  }
  bool clocked() const override { return mcu_.rcc.enabled(clock_enable_); }
  // An overflow since the last access raises the update flag and, as an update event,
  // brings the preloads into force from its time on.
  void sync() override
  {
    if (mcu_.clock().now() < wrap_due_)
      return;
    if (overflowed()) {
      uif_ = true;
      if (preloads_waiting())
        timer().init(wrap_due_, word_at(0x28), word_at(0x2C));
    }
    rearm();
    update_line();
  }

  void set_cr1(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    const Time t = mcu_.clock().now();
    if (now & kCen)
      timer().start(t);
    else
      timer().stop(t);
    rearm();
    update_line();
  }
  void set_dier(std::uint32_t, std::uint32_t, std::uint32_t) { update_line(); }
  // Also an overflow not yet folded in (a read without side effects sees it too).
  std::uint32_t sr(std::uint32_t) const { return uif_ || overflowed() ? kUif : 0U; }
  void set_sr(std::uint32_t now, std::uint32_t, std::uint32_t) // rc_w0
  {
    uif_ = now & kUif;
    update_line();
  }
  Time sr_next() const { return uif_ ? kNever : wrap_due_; }
  void set_egr(std::uint32_t, std::uint32_t, std::uint32_t written)
  {
    if (!(written & 1U)) // UG
      return;
    timer().init(mcu_.clock().now(), word_at(0x28), word_at(0x2C));
    const std::uint32_t cr1 = word_at(0x00);
    if (!(cr1 & kUrs) && !(cr1 & kUdis))
      uif_ = true;
    rearm();
    update_line();
  }
  std::uint32_t cnt(std::uint32_t) const { return timer().counter(mcu_.clock().now()); }
  void set_cnt(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    timer().set_counter(mcu_.clock().now(), now);
    rearm();
    update_line();
  }
  Time cnt_next() const { return timer().next_step(mcu_.clock().now()); }
  void set_arr(std::uint32_t now, std::uint32_t, std::uint32_t)
  {
    if (!(word_at(0x00) & kArpe)) { // not buffered: in force at once
      timer().set_period(mcu_.clock().now(), now);
      rearm();
      update_line();
    }
  }

private:
  bool overflowed() const { return mcu_.clock().now() >= wrap_due_ && !(word_at(0x00) & kUdis); }
  BasicTimer &timer() { return mcu_.tim6; }
  const BasicTimer &timer() const { return mcu_.tim6; }
  void rearm() { wrap_due_ = timer().next_wrap(mcu_.clock().now()); }
  bool preloads_waiting() const
  {
    return word_at(0x28) != timer().prescaler() ||
           ((word_at(0x00) & kArpe) && word_at(0x2C) != timer().period());
  }
  // High while UIF and UIE are set; low, its rise at the next overflow told, while only UIE.
  void update_line()
  {
    InterruptLines &lines = mcu_.irq;
    if (!(word_at(0x0C) & kUie)) {
      lines.set(irq_, false);
    } else if (uif_ || overflowed()) {
      lines.set(irq_, true);
    } else {
      lines.set(irq_, false);
      if (!(word_at(0x00) & kUdis))
        lines.raise_at(irq_, wrap_due_);
    }
  }

  Mcu &mcu_;
  std::uint32_t clock_enable_;
  int irq_;
  bool uif_ = false;
  Time wrap_due_ = kNever; // the next overflow
};

using T = Tim6;
const Reg<T> kTim6[] = {
    // CEN [0], UDIS [1], URS [2], OPM [3], ARPE [7]
    {.name = "CR1", .offset = 0x00, .writable = 0x0000008F, .put = &T::set_cr1},
    {.name = "CR2", .offset = 0x04, .writable = 0x00000070},                       // MMS [6:4]
    {.name = "DIER", .offset = 0x0C, .writable = 0x00000101, .put = &T::set_dier}, // UIE [0], UDE [8]
    {.name = "SR",
     .offset = 0x10,
     .clear0 = kUif,
     .get = &T::sr,
     .put = &T::set_sr,
     .next = &T::sr_next},                                                   // UIF [0]
    {.name = "EGR", .offset = 0x14, .put = &T::set_egr, .write_only = true}, // UG [0]
    {.name = "CNT",
     .offset = 0x24,
     .writable = 0x0000FFFF,
     .get = &T::cnt,
     .put = &T::set_cnt,
     .next = &T::cnt_next},
    {.name = "PSC", .offset = 0x28, .writable = 0x0000FFFF}, // preload: in force at the next update
    {.name = "ARR", .offset = 0x2C, .reset = 0x0000FFFF, .writable = 0x0000FFFF, .put = &T::set_arr},
};

Tim6::Tim6(Mcu &mcu, std::uint32_t clock_enable)
    : TableBlock<Tim6>("TIM6", 0x40001000, 0x400, kTim6), mcu_(mcu), clock_enable_(clock_enable),
      irq_(irq::numbers(mcu.family()).tim6)
{
  // What happened up to the change at the old rate; the next overflow at the new one.
  mcu.tim6.clock_told = [this] {
    sync();
    rearm();
    update_line();
  };
}

} // namespace

std::unique_ptr<Block> make_tim6(Mcu &mcu, std::uint32_t clock_enable)
{
  return std::make_unique<Tim6>(mcu, clock_enable);
}

} // namespace sim::regs
