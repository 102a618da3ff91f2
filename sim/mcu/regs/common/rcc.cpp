#include "rcc.h"

#include <algorithm>

#include "sim/mcu/mcu.h"

namespace sim::regs {
namespace {

constexpr std::uint32_t kHsiOn = 1U << 0, kHsiRdy = 1U << 1, kHseOn = 1U << 16, kHseRdy = 1U << 17,
                        kHseByp = 1U << 18, kPllOn = 1U << 24, kPllRdy = 1U << 25, kPllI2sOn = 1U << 26,
                        kPllI2sRdy = 1U << 27;
constexpr std::uint32_t kLsiOn = 1U << 0, kLsiRdy = 1U << 1, kPinReset = 1U << 26, kResetFlags = 0xFE000000U;
constexpr std::uint32_t kLseOn = 1U << 0, kLseRdy = 1U << 1, kLseByp = 1U << 2, kRtcSel = 3U << 8,
                        kBdRst = 1U << 16;
// The bits of CR the table itself keeps: HSITRIM, HSEBYP, CSSON, PLLI2SON.
constexpr std::uint32_t kCrStored = 0x000000F8U | kHseByp | (1U << 19) | kPllI2sOn;

std::uint32_t ahb_divisor(std::uint32_t hpre)
{
  static constexpr std::uint32_t kDiv[8] = {2, 4, 8, 16, 64, 128, 256, 512};
  return (hpre & 8U) ? kDiv[hpre & 7U] : 1U;
}

std::uint32_t apb_divisor(std::uint32_t ppre) { return (ppre & 4U) ? 2U << (ppre & 3U) : 1U; }

} // namespace

Rcc::Rcc(Mcu &mcu, std::uint32_t base, std::span<const Reg<Rcc>> table)
    : TableBlock<Rcc>("RCC", base, 0x400, table), mcu_(mcu),
      csr_offset_(mcu.family() == Family::F1 ? 0x24 : 0x74),
      bdcr_offset_(mcu.family() == Family::F1 ? 0x20 : 0x70)
{
}

void Rcc::reset()
{
  const std::uint32_t flags = word_at(csr_offset_) & kResetFlags;
  reset_words();
  word_at(csr_offset_) = flags | kPinReset | (mcu_.reset_flags & kResetFlags);
  mcu_.reset_flags = 0;
  requested_source_ = 0;
  switch_pending_ = false;
}

void Rcc::power_on()
{
  reset_words(); // the power-on flags
  mcu_.reset_flags = 0;
  mcu_.backup.reset();
  requested_source_ = 0;
  switch_pending_ = false;
}

std::uint32_t Rcc::csr(std::uint32_t stored) const
{
  const ClockTree &r = mcu_.rcc;
  return (stored & kResetFlags) | (r.lsi_on ? kLsiOn : 0U) |
         (r.lsi_on && mcu_.clock().now() >= r.lsi_ready_at ? kLsiRdy : 0U);
}

void Rcc::set_csr(std::uint32_t now, std::uint32_t, std::uint32_t written)
{
  ClockTree &r = mcu_.rcc;
  if (now & kLsiOn)
    r.start_lsi(mcu_.clock().now());
  else if (mcu_.iwdg_reset_at == kNever) // a running independent watchdog keeps it on
    r.lsi_on = false;
  if (written & (1U << 24)) // RMVF
    word_at(csr_offset_) &= ~kResetFlags;
  mcu_.clock_listeners.notify(); // the RTC's clock
}

Time Rcc::csr_next() const
{
  const ClockTree &r = mcu_.rcc;
  return r.lsi_on && r.lsi_ready_at > mcu_.clock().now() ? r.lsi_ready_at : kNever;
}

std::uint32_t Rcc::bdcr(std::uint32_t) const
{
  const BackupDomain &b = mcu_.backup;
  const bool ready = (b.bdcr & kLseOn) && mcu_.clock().now() >= b.lse_ready_at;
  return (b.bdcr & ~kLseRdy) | (ready ? kLseRdy : 0U);
}

void Rcc::set_bdcr(std::uint32_t now_word, std::uint32_t old, std::uint32_t)
{
  BackupDomain &b = mcu_.backup;
  if (!mcu_.backup_writable())
    return; // protected until DBP is set
  std::uint32_t w = now_word & ~kLseRdy;
  if (w & kBdRst) { // the backup domain held in reset: everything but BDRST cleared
    b.reset();
    b.bdcr = kBdRst;
    mcu_.clock_listeners.notify();
    return;
  }
  if (old & kRtcSel) // RTCSEL is written once
    w = (w & ~kRtcSel) | (old & kRtcSel);
  if (old & kLseOn) // LSEBYP only while the oscillator is off
    w = (w & ~kLseByp) | (old & kLseByp);
  if ((w & kLseOn) && !(b.bdcr & kLseOn))
    b.lse_ready_at = mcu_.clock().now() + ClockTree::kLseStartup;
  else if (!(w & kLseOn))
    b.lse_ready_at = kNever;
  b.bdcr = w;
  mcu_.clock_listeners.notify(); // the RTC's clock
}

Time Rcc::bdcr_next() const
{
  const BackupDomain &b = mcu_.backup;
  return (b.bdcr & kLseOn) && b.lse_ready_at > mcu_.clock().now() ? b.lse_ready_at : kNever;
}

bool Rcc::hsi_in_use() const
{
  const ClockTree &r = mcu_.rcc;
  return r.sysclk_source == 0 || (r.sysclk_source == 2 && !r.pll_from_hse);
}

bool Rcc::hse_in_use() const
{
  const ClockTree &r = mcu_.rcc;
  return r.sysclk_source == 1 || (r.sysclk_source == 2 && r.pll_from_hse);
}

bool Rcc::source_ready(int source) const
{
  const ClockTree &r = mcu_.rcc;
  const Time now = mcu_.clock().now();
  return source == 2 ? r.pll_ready(now) : source == 1 ? r.hse_ready(now) : r.hsi_on;
}

std::uint32_t Rcc::cr(std::uint32_t stored) const
{
  const ClockTree &r = mcu_.rcc;
  const Time now = mcu_.clock().now();
  // HSICAL: this part's factory trimming of the internal oscillator.
  std::uint32_t v = (stored & kCrStored) | (mcu_.family() == Family::F1 ? 0x5400U : 0x6600U);
  if (r.hsi_on)
    v |= kHsiOn | kHsiRdy;
  if (r.hse_on)
    v |= kHseOn;
  if (r.hse_ready(now))
    v |= kHseRdy;
  if (r.pll_on)
    v |= kPllOn;
  if (r.pll_ready(now))
    v |= kPllRdy;
  if (v & kPllI2sOn)
    v |= kPllI2sRdy; // the audio PLL locks at once: nothing waits for it here
  return v;
}

void Rcc::set_cr(std::uint32_t now_word, std::uint32_t old, std::uint32_t)
{
  ClockTree &r = mcu_.rcc;
  const Time now = mcu_.clock().now();
  std::uint32_t w = now_word;
  // An oscillator that runs the core, directly or through the PLL, cannot be stopped.
  if (!(w & kHsiOn) && hsi_in_use())
    w |= kHsiOn;
  if (!(w & kHseOn) && hse_in_use())
    w |= kHseOn;
  if (!(w & kPllOn) && r.sysclk_source == 2)
    w |= kPllOn;
  // HSEBYP only changes while the oscillator is off.
  if (r.hse_on)
    w = (w & ~kHseByp) | (old & kHseByp);
  word_at(0x00) = w;

  r.hsi_on = w & kHsiOn;
  const bool hse = w & kHseOn;
  if (hse && !r.hse_on) // the board has a crystal: with the bypass nothing drives the input
    r.hse_ready_at = (w & kHseByp) ? kNever : now + ClockTree::kCrystalStartup;
  else if (!hse)
    r.hse_ready_at = kNever;
  r.hse_on = hse;
  const bool pll = w & kPllOn;
  if (pll && !r.pll_on)
    r.pll_ready_at = now + ClockTree::kPllLock;
  else if (!pll)
    r.pll_ready_at = kNever;
  r.pll_on = pll;
  if (pll && !(old & kPllOn))
    mcu_.check_clock_rules(); // the PLL's ranges, as it starts
  sync();
  mcu_.clock_listeners.notify(); // an oscillator on or off (the F1 RTC's HSE / 128)
}

Time Rcc::cr_next() const
{
  const Time now = mcu_.clock().now();
  const Time hse = mcu_.rcc.hse_ready_time(), pll = mcu_.rcc.pll_lock_time();
  return std::min(hse > now ? hse : kNever, pll > now ? pll : kNever);
}

std::uint32_t Rcc::cfgr(std::uint32_t stored) const
{
  // A switch whose source has become ready shows before the next access carries it out.
  const int source =
      switch_pending_ && source_ready(requested_source_) ? requested_source_ : mcu_.rcc.sysclk_source;
  return (stored & ~0xCU) | (std::uint32_t(source) << 2);
}

void Rcc::set_dividers(std::uint32_t hpre, std::uint32_t ppre1, std::uint32_t ppre2)
{
  ClockTree &r = mcu_.rcc;
  r.ahb_div = ahb_divisor(hpre);
  r.apb1_div = apb_divisor(ppre1);
  r.apb2_div = apb_divisor(ppre2);
}

void Rcc::request_switch(std::uint32_t sw)
{
  if (sw == 3) // not a source
    return;
  requested_source_ = int(sw);
  switch_pending_ = requested_source_ != mcu_.rcc.sysclk_source;
  sync();
}

void Rcc::sync()
{
  // A switch takes place once its source is ready.
  ClockTree &r = mcu_.rcc;
  if (switch_pending_ && source_ready(requested_source_)) {
    switch_pending_ = false;
    r.sysclk_source = requested_source_;
    mcu_.clocks_changed();
  }
}

void Rcc::set_f1_cfgr(std::uint32_t now_word, std::uint32_t old, std::uint32_t)
{
  // PLLSRC [16], PLLXTPRE [17], PLLMUL [21:18]: written only while the PLL is off.
  constexpr std::uint32_t kPllFields = 0x003F0000U;
  ClockTree &r = mcu_.rcc;
  std::uint32_t w = now_word;
  if (r.pll_on)
    w = (w & ~kPllFields) | (old & kPllFields);
  word_at(0x04) = w;
  r.pll_from_hse = (w >> 16) & 1U;
  r.hse_prediv2 = (w >> 17) & 1U;
  r.pll_mul = std::min(((w >> 18) & 0xFU) + 2U, 16U);
  set_dividers((w >> 4) & 0xFU, (w >> 8) & 7U, (w >> 11) & 7U);
  mcu_.clocks_changed();
  request_switch(w & 3U);
}

void Rcc::set_f4_cfgr(std::uint32_t now_word, std::uint32_t, std::uint32_t)
{
  set_dividers((now_word >> 4) & 0xFU, (now_word >> 10) & 7U, (now_word >> 13) & 7U);
  mcu_.clocks_changed();
  request_switch(now_word & 3U);
}

Time Rcc::cfgr_next() const
{
  const ClockTree &r = mcu_.rcc;
  if (!switch_pending_)
    return kNever;
  if (requested_source_ == 0)
    return r.hsi_on ? mcu_.clock().now() : kNever;
  return requested_source_ == 1 ? mcu_.rcc.hse_ready_time() : mcu_.rcc.pll_lock_time();
}

void Rcc::set_f4_pllcfgr(std::uint32_t now_word, std::uint32_t old, std::uint32_t)
{
  ClockTree &r = mcu_.rcc;
  std::uint32_t w = now_word;
  if (r.pll_on) // written only while the PLL is off
    w = old;
  word_at(0x04) = w;
  r.pllm = w & 0x3FU;
  r.plln = (w >> 6) & 0x1FFU;
  r.pllp = (((w >> 16) & 3U) + 1U) * 2U;
  r.pll_from_hse = (w >> 22) & 1U;
  r.pllq = (w >> 24) & 0xFU;
  mcu_.clocks_changed();
}

std::uint32_t Rcc::enable_word(std::uint32_t offset) const { return mcu_.rcc.enable_regs[offset / 4]; }

void Rcc::set_enable_word(std::uint32_t offset, std::uint32_t value)
{
  mcu_.rcc.enable_regs[offset / 4] = value;
  mcu_.pins_changed();           // the external-memory controller's clock
  mcu_.clock_listeners.notify(); // the other peripherals' clocks
}

} // namespace sim::regs
