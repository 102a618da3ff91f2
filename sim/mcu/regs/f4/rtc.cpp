// The STM32F407's real-time clock block, in the backup domain: its registers and the
// backup registers RTC_BKP0R..BKP19R are written only with PWR's DBP (the RTC's own ones
// also only after the write-protection keys 0xCA, 0x53 into WPR) and kept across a system
// reset; only a power-on or RCC's BDRST clears them. The calendar counts from RTCCLK
// (RCC_BDCR.RTCSEL: the 32.768 kHz crystal or the internal low-speed oscillator, once
// RTCEN is set and the source is ready) through the asynchronous prescaler (PREDIV_A + 1)
// and the synchronous one (PREDIV_S + 1, its count down in SSR): each second advances TR
// and DR, through the months' lengths and the leap years of 2000..2099, the week day
// stepping with the date; CR.FMT shows the hours as 1..12 with PM. TR, DR and PRER take
// writes only in the initialisation mode (INIT; INITF at once), which stops the calendar;
// leaving it, counting starts afresh from what was written. A read of TR or SSR freezes DR
// until DR is read. RSF rises two RTCCLK periods after a system reset or its clearing. The
// main oscillator's RTCCLK (HSE / RTCPRE), the alarms, the wake-up timer and the time
// stamps keep their registers without a function.
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/f4/f4.h"

namespace sim::regs::f4 {
namespace {

constexpr std::uint32_t kTr = 0x00, kDr = 0x04, kCr = 0x08, kIsr = 0x0C, kPrer = 0x10, kWpr = 0x24,
                        kSsr = 0x28, kFirstBackup = 0x50;
constexpr std::uint32_t kRsf = 1U << 5, kInitf = 1U << 6, kInit = 1U << 7, kFmt = 1U << 6, kPm = 1U << 22;
constexpr std::uint32_t kLseOn = 1U << 0, kRtcEn = 1U << 15;
constexpr std::uint64_t kDay = 86400;

std::uint32_t bcd(std::uint32_t v) { return (v / 10) << 4 | (v % 10); }
std::uint32_t from_bcd(std::uint32_t v) { return (v >> 4) * 10 + (v & 0xFU); }
bool leap(std::uint32_t year) { return year % 4 == 0; } // 2000..2099
std::uint32_t month_days(std::uint32_t year, std::uint32_t month)
{
  static constexpr std::uint8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[(month + 11) % 12];
}
// Days from 2000-01-01 to a date of 2000..2099 (`year` 0..99, month 1..12, day 1..31).
std::uint64_t days_of(std::uint32_t year, std::uint32_t month, std::uint32_t day)
{
  std::uint64_t d = 365ULL * year + (year + 3) / 4;
  for (std::uint32_t m = 1; m < month && m <= 12; ++m)
    d += month_days(year, m);
  return d + (day == 0 ? 0 : day - 1);
}

class Rtc final : public TableBlock<Rtc>, private ClockListener
{
public:
  explicit Rtc(Mcu &mcu);
  ~Rtc() override { mcu_.clock_listeners.remove(*this); }
  void reset() override // a system reset: INIT, INITF and RSF cleared, the calendar kept
  {
    catch_up();
    const bool init = word_at(kIsr) & kInit;
    word_at(kIsr) &= ~kInit;
    unlock_ = 0;
    frozen_ = false;
    rsf_at_ = edge_after(2);
    if (init) // the calendar starts afresh from what was written
      restart();
  }
  void power_on() override { clear(); }
  void sync() override
  {
    if (resets_ != mcu_.backup.resets)
      clear();
    catch_up();
  }
  void store(int reg, std::uint32_t value) override
  {
    if (!mcu_.backup_writable())
      return;
    const std::uint32_t offset = offset_of(reg);
    if (offset == kWpr) {
      const std::uint32_t key = value & 0xFFU;
      unlock_ = key == 0xCA ? 1 : (key == 0x53 && unlock_ == 1) ? 2 : 0;
      return;
    }
    if (unlock_ != 2 && offset < kFirstBackup)
      return; // write-protected
    if ((offset == kTr || offset == kDr || offset == kPrer) && !(word_at(kIsr) & kInit))
      return; // the calendar and its prescalers: only in the initialisation mode
    TableBlock<Rtc>::store(reg, value);
  }
  // ISR: ALRAWF, ALRBWF, WUTWF [2:0] read 1, INITS [4] once a year is set, RSF [5],
  // INITF [6] following INIT [7].
  std::uint32_t isr(std::uint32_t stored) const
  {
    const bool year = seconds_now() >= 366 * kDay;
    return (stored & 0x0001FF80U) | 0x07U | (year ? 0x10U : 0U) | (now() >= rsf_at_ ? kRsf : 0U) |
           ((stored & kInit) ? kInitf : 0U);
  }
  void set_isr(std::uint32_t w, std::uint32_t old, std::uint32_t written)
  {
    if (!(written & kRsf))
      rsf_at_ = edge_after(2);
    if ((w ^ old) & kInit) // the calendar stops, or starts afresh from what was written
      restart();
  }
  Time isr_next() const { return rsf_at_ > now() ? rsf_at_ : kNever; }
  std::uint32_t tr(std::uint32_t) const
  {
    const std::uint64_t s = seconds_now() % kDay;
    std::uint32_t h = std::uint32_t(s / 3600), pm = 0;
    if (word_at(kCr) & kFmt) {
      pm = h >= 12 ? kPm : 0U;
      h = h % 12 == 0 ? 12 : h % 12;
    }
    return pm | bcd(h) << 16 | bcd(std::uint32_t(s / 60 % 60)) << 8 | bcd(std::uint32_t(s % 60));
  }
  void read_tr() { freeze(); }
  void set_tr(std::uint32_t w, std::uint32_t, std::uint32_t)
  {
    std::uint32_t h = from_bcd((w >> 16) & 0x3FU);
    if (word_at(kCr) & kFmt)
      h = h % 12 + ((w & kPm) ? 12 : 0);
    const std::uint64_t s = h * 3600ULL + from_bcd((w >> 8) & 0x7FU) * 60ULL + from_bcd(w & 0x7FU);
    base_ = base_ / kDay * kDay + s;
  }
  std::uint32_t dr(std::uint32_t) const { return frozen_ ? frozen_dr_ : date(seconds_now()); }
  void read_dr() { frozen_ = false; }
  void set_dr(std::uint32_t w, std::uint32_t, std::uint32_t)
  {
    const std::uint32_t year = from_bcd((w >> 16) & 0xFFU), month = from_bcd((w >> 8) & 0x1FU);
    const std::uint32_t day = from_bcd(w & 0x3FU);
    base_ = days_of(year, month, day) * kDay + base_ % kDay;
    weekday_ = (w >> 13) & 7U;
  }
  void set_prer(std::uint32_t, std::uint32_t, std::uint32_t) { restart(); }
  std::uint32_t ssr(std::uint32_t) const { return std::uint32_t(subseconds(now())); }
  void read_ssr() { freeze(); }
  Time calendar_next() const { return next_second(); }

private:
  std::uint32_t offset_of(int reg) const;
  Time now() const { return mcu_.clock().now(); }
  bool counting() const { return !cycle_.stopped() && !(word_at(kIsr) & kInit); }
  std::uint64_t prediv_a() const { return ((word_at(kPrer) >> 16) & 0x7FU) + 1; }
  std::uint64_t prediv_s() const { return (word_at(kPrer) & 0x7FFFU) + 1; }
  // The asynchronous prescaler's outputs from the origin to `t`.
  std::uint64_t apre(Time t) const
  {
    return counting() && t > origin_ ? cycle_.cycles_in(t - origin_) / prediv_a() : 0;
  }
  std::uint64_t seconds(Time t) const { return apre(t) / prediv_s(); }
  std::uint64_t seconds_now() const { return base_ + seconds(now()); }
  std::uint64_t subseconds(Time t) const { return prediv_s() - 1 - apre(t) % prediv_s(); }
  Time next_second() const
  {
    if (!counting())
      return kNever;
    const Time t = cycle_.ticks((seconds(now()) + 1) * prediv_s() * prediv_a());
    return t >= kNever - origin_ ? kNever : origin_ + t;
  }
  Time edge_after(std::uint64_t n) const
  {
    if (cycle_.stopped())
      return kNever;
    const Time t = cycle_.ticks((now() > origin_ ? cycle_.cycles_in(now() - origin_) : 0) + n);
    return t >= kNever - origin_ ? kNever : origin_ + t;
  }
  std::uint32_t date(std::uint64_t s) const
  {
    std::uint64_t days = s / kDay;
    std::uint32_t year = 0;
    while (year < 99 && days >= (leap(year) ? 366U : 365U))
      days -= leap(year++) ? 366 : 365;
    std::uint32_t month = 1;
    while (month < 12 && days >= month_days(year, month))
      days -= month_days(year, month++);
    const std::uint32_t wdu =
        weekday_ == 0 ? 0 : std::uint32_t((weekday_ - 1 + (s / kDay - base_ / kDay)) % 7 + 1);
    return bcd(year % 100) << 16 | wdu << 13 | bcd(month) << 8 | bcd(std::uint32_t(days + 1));
  }
  void freeze()
  {
    frozen_dr_ = date(seconds_now());
    frozen_ = true;
  }
  // The seconds since the origin folded into the calendar, a new origin at the last
  // output of the asynchronous prescaler.
  void catch_up()
  {
    if (!counting() || now() <= origin_)
      return;
    const std::uint64_t a = apre(now()), s = a / prediv_s();
    const std::uint32_t wdu = (date(seconds_now()) >> 13) & 7U;
    base_ += s;
    weekday_ = wdu;
    origin_ += cycle_.ticks(s * prediv_s() * prediv_a());
  }
  void restart() { origin_ = std::max(now(), ready_); }
  void on_clocks() override
  {
    const std::uint32_t bdcr = mcu_.backup.bdcr;
    const ClockTree &r = mcu_.rcc;
    Rate rate;
    Time ready = 0;
    if ((bdcr & kRtcEn) && ((bdcr >> 8) & 3U) == 1 && (bdcr & kLseOn))
      rate = ClockTree::kLseHz, ready = mcu_.backup.lse_ready_at;
    else if ((bdcr & kRtcEn) && ((bdcr >> 8) & 3U) == 2 && r.lsi_on)
      rate = r.lsi_hz(), ready = r.lsi_ready_at;
    if (ready == kNever)
      rate = Rate{};
    const Period cycle = Period::of(rate);
    if (cycle == cycle_ && ready == ready_)
      return;
    catch_up(); // at the old rate, up to now
    cycle_ = cycle;
    ready_ = ready;
    restart();
  }
  void clear()
  {
    reset_words();
    unlock_ = 0;
    resets_ = mcu_.backup.resets;
    base_ = 0;
    weekday_ = 1; // Monday, 1 January 2000
    frozen_ = false;
    cycle_ = Period{};
    ready_ = 0;
    on_clocks();
    rsf_at_ = edge_after(2);
  }

  Mcu &mcu_;
  int unlock_ = 0; // the write-protection keys seen
  std::uint32_t resets_;
  // The calendar at the origin, in seconds from 2000-01-01 00:00:00, and its week day; from
  // the origin on (a second's start) RTCCLK counts through the prescalers.
  std::uint64_t base_ = 0;
  std::uint32_t weekday_ = 1;
  Period cycle_;
  Time origin_ = 0, ready_ = 0;
  Time rsf_at_ = 0;
  bool frozen_ = false;
  std::uint32_t frozen_dr_ = 0;
};

using R = Rtc;
const Reg<R> kRtc[] = {
    {.name = "TR",
     .offset = kTr,
     .writable = 0x007F7F7F,
     .get = &R::tr,
     .put = &R::set_tr,
     .next = &R::calendar_next,
     .on_read = &R::read_tr},
    {.name = "DR",
     .offset = kDr,
     .reset = 0x00002101,
     .writable = 0x00FFFF3F,
     .get = &R::dr,
     .put = &R::set_dr,
     .next = &R::calendar_next,
     .on_read = &R::read_dr},
    {.name = "CR", .offset = kCr, .writable = 0x00FFFF7F},
    {.name = "ISR",
     .offset = kIsr,
     .reset = 0x00000007,
     .writable = 0x000000A0,
     .clear0 = 0x00003F00,
     .get = &R::isr,
     .put = &R::set_isr,
     .next = &R::isr_next},
    {.name = "PRER", .offset = kPrer, .reset = 0x007F00FF, .writable = 0x007F7FFF, .put = &R::set_prer},
    {.name = "WUTR", .offset = 0x14, .reset = 0x0000FFFF, .writable = 0x0000FFFF},
    {.name = "CALIBR", .offset = 0x18, .writable = 0x000000BF},
    {.name = "ALRMAR", .offset = 0x1C, .writable = 0xFFFFFFFF},
    {.name = "ALRMBR", .offset = 0x20, .writable = 0xFFFFFFFF},
    {.name = "WPR", .offset = kWpr, .write_only = true},
    {.name = "SSR", .offset = kSsr, .get = &R::ssr, .next = &R::calendar_next, .on_read = &R::read_ssr},
    {.name = "SHIFTR", .offset = 0x2C, .write_only = true},
    {.name = "TSTR", .offset = 0x30},
    {.name = "TSDR", .offset = 0x34},
    {.name = "TSSSR", .offset = 0x38},
    {.name = "CALR", .offset = 0x3C, .writable = 0x0000E1FF},
    {.name = "TAFCR", .offset = 0x40, .writable = 0x00FEFF7F},
    {.name = "ALRMASSR", .offset = 0x44, .writable = 0x0F007FFF},
    {.name = "ALRMBSSR", .offset = 0x48, .writable = 0x0F007FFF},
    {.name = "BKP0R", .offset = 0x50, .writable = 0xFFFFFFFF},
    {.name = "BKP1R", .offset = 0x54, .writable = 0xFFFFFFFF},
    {.name = "BKP2R", .offset = 0x58, .writable = 0xFFFFFFFF},
    {.name = "BKP3R", .offset = 0x5C, .writable = 0xFFFFFFFF},
    {.name = "BKP4R", .offset = 0x60, .writable = 0xFFFFFFFF},
    {.name = "BKP5R", .offset = 0x64, .writable = 0xFFFFFFFF},
    {.name = "BKP6R", .offset = 0x68, .writable = 0xFFFFFFFF},
    {.name = "BKP7R", .offset = 0x6C, .writable = 0xFFFFFFFF},
    {.name = "BKP8R", .offset = 0x70, .writable = 0xFFFFFFFF},
    {.name = "BKP9R", .offset = 0x74, .writable = 0xFFFFFFFF},
    {.name = "BKP10R", .offset = 0x78, .writable = 0xFFFFFFFF},
    {.name = "BKP11R", .offset = 0x7C, .writable = 0xFFFFFFFF},
    {.name = "BKP12R", .offset = 0x80, .writable = 0xFFFFFFFF},
    {.name = "BKP13R", .offset = 0x84, .writable = 0xFFFFFFFF},
    {.name = "BKP14R", .offset = 0x88, .writable = 0xFFFFFFFF},
    {.name = "BKP15R", .offset = 0x8C, .writable = 0xFFFFFFFF},
    {.name = "BKP16R", .offset = 0x90, .writable = 0xFFFFFFFF},
    {.name = "BKP17R", .offset = 0x94, .writable = 0xFFFFFFFF},
    {.name = "BKP18R", .offset = 0x98, .writable = 0xFFFFFFFF},
    {.name = "BKP19R", .offset = 0x9C, .writable = 0xFFFFFFFF},
};

Rtc::Rtc(Mcu &mcu) : TableBlock<Rtc>("RTC", 0x40002800, 0x400, kRtc), mcu_(mcu), resets_(mcu.backup.resets)
{
  mcu.clock_listeners.add(*this);
  clear();
}

std::uint32_t Rtc::offset_of(int reg) const { return kRtc[std::size_t(reg)].offset; }

} // namespace

std::unique_ptr<Block> make_rtc(Mcu &mcu) { return std::make_unique<Rtc>(mcu); }

} // namespace sim::regs::f4
