// Independent watchdog of both families, on the low-speed internal oscillator: started by
// the key 0xCCCC (which switches the oscillator on), refreshed by 0xAAAA, its prescaler
// and reload registers written only after the key 0x5555. The down-counter is not
// readable; what matters is when it reaches zero: (RLR + 1) × 4·2^PR oscillator periods
// after the last refresh, when the chip resets with RCC_CSR.IWDGRSTF set. A write of PR or
// RLR takes five oscillator periods to reach the watchdog's domain (PVU, RVU in SR). A
// system reset stops it (the software watchdog of the option bytes).
#include "sim/core/run_control.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/blocks.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kIwdgRstf = 1U << 29;

class Iwdg final : public TableBlock<Iwdg>, private TimedEvent
{
public:
  explicit Iwdg(Mcu &mcu);
  ~Iwdg() override { mcu_.clock().detach(slot_); }
  void reset() override
  {
    reset_words();
    access_ = false;
    pvu_until_ = rvu_until_ = 0;
    mcu_.clock().cancel(slot_);
    mcu_.iwdg_reset_at = kNever;
  }

  void key(std::uint32_t, std::uint32_t, std::uint32_t written)
  {
    const std::uint32_t k = written & 0xFFFFU;
    access_ = k == 0x5555U;
    if (k == 0xCCCCU) {
      mcu_.rcc.start_lsi(mcu_.clock().now());
      refresh();
    } else if (k == 0xAAAAU && mcu_.iwdg_reset_at != kNever) {
      refresh();
    }
  }
  void set_pr(std::uint32_t now, std::uint32_t old, std::uint32_t) { update(now, old, 0x04, pvu_until_); }
  void set_rlr(std::uint32_t now, std::uint32_t old, std::uint32_t) { update(now, old, 0x08, rvu_until_); }
  std::uint32_t sr(std::uint32_t) const
  {
    const Time now = mcu_.clock().now();
    return (now < pvu_until_ ? 1U : 0U) | (now < rvu_until_ ? 2U : 0U);
  }
  Time sr_next() const
  {
    const Time now = mcu_.clock().now();
    Time t = kNever;
    for (Time u : {pvu_until_, rvu_until_})
      if (u > now)
        t = std::min(t, u);
    return t;
  }

private:
  Time lsi_period() const { return period_of(mcu_.rcc.lsi_hz()); }
  void update(std::uint32_t now, std::uint32_t old, std::uint32_t offset, Time &busy_until)
  {
    if (!access_) {
      word_at(offset) = old; // write-protected without the key
      return;
    }
    (void)now;
    busy_until = mcu_.clock().now() + 5 * lsi_period();
  }
  void refresh()
  {
    const std::uint32_t pr = std::min(word_at(0x04) & 7U, 6U); // 7 divides by 256 as 6 does
    const Time at = mcu_.clock().now() + Time(word_at(0x08) + 1) * (Time(4) << pr) * lsi_period();
    mcu_.iwdg_reset_at = at;
    mcu_.clock().schedule(slot_, at);
  }
  void on_time(Time) override
  {
    mcu_.iwdg_reset_at = kNever;
    mcu_.reset_flags |= kIwdgRstf;
    throw SystemResetRequest{};
  }

  Mcu &mcu_;
  VirtualClock::Slot slot_;
  bool access_ = false;
  Time pvu_until_ = 0, rvu_until_ = 0;
};

using W = Iwdg;
const Reg<W> kIwdg[] = {
    {.name = "KR", .offset = 0x00, .writable = 0xFFFF, .put = &W::key, .write_only = true},
    {.name = "PR", .offset = 0x04, .writable = 0x7, .put = &W::set_pr},
    {.name = "RLR", .offset = 0x08, .reset = 0xFFF, .writable = 0xFFF, .put = &W::set_rlr},
    {.name = "SR", .offset = 0x0C, .get = &W::sr, .next = &W::sr_next},
};

Iwdg::Iwdg(Mcu &mcu)
    : TableBlock<Iwdg>("IWDG", 0x40003000, 0x400, kIwdg), mcu_(mcu), slot_(mcu.clock().attach(*this))
{
}

} // namespace

std::unique_ptr<Block> make_iwdg(Mcu &mcu) { return std::make_unique<Iwdg>(mcu); }

} // namespace sim::regs
