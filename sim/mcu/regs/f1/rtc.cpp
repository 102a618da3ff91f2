// The STM32F103's real-time clock, in the backup domain: RTCCLK (RCC_BDCR.RTCSEL: the
// 32.768 kHz crystal, the internal low-speed oscillator, or the crystal of the main
// oscillator divided by 128; counting once RTCEN is set and the source is ready) divided by
// PRL + 1 (DIV counting down from PRL) steps the 32-bit counter CNT once a period, with
// SECF; ALRF as it reaches ALR, OWF as it wraps to 0, each with its interrupt enable in CRH
// on the RTC's interrupt. PRL, CNT and ALR take writes only in the configuration mode
// (CNF), with PWR's DBP; leaving it, the write takes three RTCCLK periods (RTOFF low). A
// system reset clears CRH and CRL only (RSF rises again at the next RTCCLK edge); the
// counter, its prescaler and the alarm go on, and only a power-on or RCC's BDRST clears
// them. The alarm's EXTI line (17) is not driven.
#include "sim/mcu/irq_numbers.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f1/f1.h"

namespace sim::regs::f1 {
namespace {

constexpr std::uint32_t kCrh = 0x00, kCrl = 0x04, kPrlh = 0x08, kPrll = 0x0C, kCnth = 0x18, kCntl = 0x1C,
                        kAlrh = 0x20, kAlrl = 0x24;
constexpr std::uint32_t kFlags = 0x7, kRsf = 1U << 3, kCnf = 1U << 4, kRtoff = 1U << 5;
constexpr std::uint32_t kLseOn = 1U << 0, kRtcEn = 1U << 15;

class Rtc final : public TableBlock<Rtc>, private ClockListener
{
public:
  explicit Rtc(Mcu &mcu);
  ~Rtc() override { mcu_.clock_listeners.remove(*this); }
  void reset() override // a system reset: the control registers only
  {
    catch_up();
    word_at(kCrh) = 0;
    word_at(kCrl) = 0;
    flags_ = 0;
    rtoff_at_ = 0;
    rsf_at_ = next_edge();
    update_line();
  }
  void power_on() override { clear(); }
  void sync() override
  {
    if (resets_ != mcu_.backup.resets)
      clear(); // a backup-domain reset since
    catch_up();
    update_line();
  }
  bool clocked() const override { return mcu_.rcc.enabled((0x1CU << 8) | 27U); } // APB1ENR.BKPEN
  void store(int reg, std::uint32_t value) override
  {
    const std::uint32_t offset = offset_of(reg);
    if (!mcu_.backup_writable())
      return;
    if (offset >= kPrlh && offset != kCnth - 8 && offset != kCnth - 4 && !(word_at(kCrl) & kCnf))
      return; // PRL, CNT, ALR: only in the configuration mode (DIV is read-only anyway)
    TableBlock<Rtc>::store(reg, value);
  }

  void set_crh(std::uint32_t, std::uint32_t, std::uint32_t) { update_line(); }
  std::uint32_t crl(std::uint32_t stored) const
  {
    const Time t = now();
    return (stored & kCnf) | flags_ | pending_flags(t) | (t >= rsf_at_ ? kRsf : 0U) |
           (t >= rtoff_at_ ? kRtoff : 0U);
  }
  void set_crl(std::uint32_t w, std::uint32_t old, std::uint32_t written)
  {
    flags_ &= written | ~kFlags; // rc_w0
    if (!(written & kRsf))
      rsf_at_ = next_edge();
    if ((old & kCnf) && !(w & kCnf)) // the configuration written into the counter's domain
      rtoff_at_ = edge_after(3);
    update_line();
  }
  Time crl_next() const
  {
    const Time t = now();
    Time next = kNever;
    for (Time e : {rsf_at_, rtoff_at_, next_second()})
      if (e > t)
        next = std::min(next, e);
    return next;
  }
  // PRL, CNT, ALR: the halves of 32-bit registers, written only in the configuration mode.
  void set_prl(std::uint32_t, std::uint32_t, std::uint32_t)
  {
    prl_ = ((word_at(kPrlh) << 16) | word_at(kPrll)) & 0xFFFFFU;
    update_line();
  }
  void set_cnt(std::uint32_t, std::uint32_t, std::uint32_t)
  {
    cnt_ = (word_at(kCnth) << 16) | word_at(kCntl);
    update_line();
  }
  void set_alr(std::uint32_t, std::uint32_t, std::uint32_t) { update_line(); }
  std::uint32_t cnth(std::uint32_t) const { return counter(now()) >> 16; }
  std::uint32_t cntl(std::uint32_t) const { return counter(now()) & 0xFFFFU; }
  std::uint32_t divh(std::uint32_t) const { return divider(now()) >> 16; }
  std::uint32_t divl(std::uint32_t) const { return divider(now()) & 0xFFFFU; }
  Time cnt_next() const { return next_second(); }
  Time div_next() const { return edge_after(1); }

private:
  static std::uint32_t offset_of(int reg);
  Time now() const { return mcu_.clock().now(); }
  std::uint64_t cycles(Time t) const { return t <= origin_ ? 0 : cycle_.cycles_in(t - origin_); }
  std::uint64_t seconds(std::uint64_t m) const { return m > div_ ? 1 + (m - div_ - 1) / (prl_ + 1ULL) : 0; }
  std::uint32_t counter(Time t) const { return std::uint32_t(cnt_ + seconds(cycles(t))); }
  std::uint32_t divider(Time t) const
  {
    const std::uint64_t m = cycles(t);
    return std::uint32_t(m <= div_ ? div_ - m : prl_ - (m - div_ - 1) % (prl_ + 1ULL));
  }
  std::uint32_t alarm() const { return (word_at(kAlrh) << 16) | word_at(kAlrl); }
  // The seconds from the origin to the counter's reaching `value`, 1 .. 2^32.
  std::uint64_t seconds_to(std::uint32_t value) const
  {
    const std::uint32_t k = value - cnt_;
    return k == 0 ? std::uint64_t(1) << 32 : k;
  }
  Time second_time(std::uint64_t n) const // the n-th second after the origin (1 the first)
  {
    if (cycle_.stopped())
      return kNever;
    const Time t = cycle_.ticks(div_ + 1 + (n - 1) * (prl_ + 1ULL));
    return t >= kNever - origin_ ? kNever : origin_ + t;
  }
  Time next_second() const { return second_time(1); }
  // The RTCCLK edge `n` cycles on from now (or from the source's start).
  Time edge_after(std::uint64_t n) const
  {
    if (cycle_.stopped())
      return kNever;
    const Time t = cycle_.ticks(cycles(now()) + n);
    return t >= kNever - origin_ ? kNever : origin_ + t;
  }
  Time next_edge() const { return edge_after(1); }
  std::uint32_t pending_flags(Time t) const
  {
    const std::uint64_t s = seconds(cycles(t));
    if (s == 0)
      return 0;
    return 1U | (seconds_to(alarm()) <= s ? 2U : 0U) | (seconds_to(0) <= s ? 4U : 0U);
  }
  // The seconds since the origin folded in: their flags, a new origin at the last RTCCLK edge.
  void catch_up()
  {
    const Time t = now();
    if (cycle_.stopped() || t <= origin_)
      return;
    flags_ |= pending_flags(t);
    const std::uint64_t m = cycles(t);
    const std::uint32_t cnt = counter(t), div = divider(t);
    origin_ += cycle_.ticks(m);
    cnt_ = cnt;
    div_ = div;
  }
  void update_line()
  {
    const std::uint32_t enables = word_at(kCrh) & kFlags;
    const int line = irq::numbers(mcu_.family()).rtc;
    if ((flags_ | pending_flags(now())) & enables) {
      mcu_.irq.set(line, true);
      return;
    }
    mcu_.irq.set(line, false);
    Time next = kNever;
    if (enables & 1U)
      next = next_second();
    if (enables & 2U)
      next = std::min(next, second_time(seconds_to(alarm())));
    if (enables & 4U)
      next = std::min(next, second_time(seconds_to(0)));
    mcu_.irq.raise_at(line, next);
  }
  // RTCCLK from RCC_BDCR, and when its source is ready.
  void on_clocks() override
  {
    const std::uint32_t bdcr = mcu_.backup.bdcr;
    const ClockTree &r = mcu_.rcc;
    Rate rate;
    Time ready = 0;
    if (bdcr & kRtcEn) {
      switch ((bdcr >> 8) & 3U) {
      case 1:
        if (bdcr & kLseOn)
          rate = ClockTree::kLseHz, ready = mcu_.backup.lse_ready_at;
        break;
      case 2:
        if (r.lsi_on)
          rate = r.lsi_hz(), ready = r.lsi_ready_at;
        break;
      case 3:
        if (r.hse_on && r.crystal_works)
          rate = Rate(ClockTree::kCrystalHz) / 128, ready = r.hse_ready_at;
        break;
      default:
        break;
      }
    }
    if (ready == kNever)
      rate = Rate{};
    const Period cycle = Period::of(rate);
    if (cycle == cycle_ && (cycle.stopped() || ready <= origin_))
      return;
    catch_up(); // at the old rate, up to now
    cycle_ = cycle;
    origin_ = std::max(now(), ready);
    update_line();
  }
  void clear()
  {
    reset_words();
    resets_ = mcu_.backup.resets;
    prl_ = div_ = 0x8000;
    cnt_ = 0;
    flags_ = 0;
    rtoff_at_ = 0;
    cycle_ = Period{};
    on_clocks();
    rsf_at_ = next_edge();
  }

private:
  Mcu &mcu_;
  std::uint32_t resets_;
  // From the origin (an RTCCLK edge) on: DIV counts down from `div_`, reloading `prl_`; each
  // reload steps the counter from `cnt_`.
  Period cycle_;
  Time origin_ = 0;
  std::uint32_t prl_ = 0x8000, div_ = 0x8000, cnt_ = 0;
  std::uint32_t flags_ = 0; // SECF, ALRF, OWF folded in
  Time rsf_at_ = 0, rtoff_at_ = 0;
};

using R = Rtc;
const Reg<R> kRtc[] = {
    {.name = "CRH", .offset = kCrh, .writable = 0x0007, .put = &R::set_crh}, // SECIE, ALRIE, OWIE
    // SECF [0], ALRF [1], OWF [2] and RSF [3] (write 0 to clear), CNF [4], RTOFF [5]
    {.name = "CRL",
     .offset = kCrl,
     .writable = kCnf,
     .get = &R::crl,
     .put = &R::set_crl,
     .next = &R::crl_next},
    {.name = "PRLH", .offset = kPrlh, .writable = 0x000F, .put = &R::set_prl},
    {.name = "PRLL", .offset = kPrll, .reset = 0x8000, .writable = 0xFFFF, .put = &R::set_prl},
    {.name = "DIVH", .offset = 0x10, .get = &R::divh, .next = &R::div_next},
    {.name = "DIVL", .offset = 0x14, .get = &R::divl, .next = &R::div_next},
    {.name = "CNTH",
     .offset = kCnth,
     .writable = 0xFFFF,
     .get = &R::cnth,
     .put = &R::set_cnt,
     .next = &R::cnt_next},
    {.name = "CNTL",
     .offset = kCntl,
     .writable = 0xFFFF,
     .get = &R::cntl,
     .put = &R::set_cnt,
     .next = &R::cnt_next},
    {.name = "ALRH", .offset = kAlrh, .reset = 0xFFFF, .writable = 0xFFFF, .put = &R::set_alr},
    {.name = "ALRL", .offset = kAlrl, .reset = 0xFFFF, .writable = 0xFFFF, .put = &R::set_alr},
};

Rtc::Rtc(Mcu &mcu) : TableBlock<Rtc>("RTC", 0x40002800, 0x400, kRtc), mcu_(mcu), resets_(mcu.backup.resets)
{
  mcu.clock_listeners.add(*this);
  clear();
}

std::uint32_t Rtc::offset_of(int reg) { return kRtc[std::size_t(reg)].offset; }

} // namespace

std::unique_ptr<Block> make_rtc(Mcu &mcu) { return std::make_unique<Rtc>(mcu); }

} // namespace sim::regs::f1
