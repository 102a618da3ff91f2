// The reset and clock control's state: oscillators, PLL, dividers, enables.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/clock_period.h"
#include "sim/core/virtual_clock.h"
#include "sim/mcu/family.h"

namespace sim {

// Clock tree: oscillators, PLL, source switch, dividers and the peripheral clock enables.
class ClockTree
{
public:
  explicit ClockTree(Family family);
  void reset();
  Family family() const { return family_; }

  bool crystal_works = true; // board property: survives resets
  static constexpr std::uint32_t kCrystalHz = 8'000'000;
  static constexpr Time kCrystalStartup = from_us(500);
  static constexpr Time kPllLock = from_us(200);

  std::uint32_t hsi_hz() const { return family_ == Family::F1 ? 8'000'000 : 16'000'000; }
  // The clocks, exact (an F4 PLL input divided by PLLM need not be whole hertz).
  Rate pll() const;
  Rate source(int source) const; // 0 HSI, 1 HSE, 2 PLL
  Rate sysclk() const { return source(sysclk_source); }
  Rate hclk() const { return sysclk() / ahb_div; }
  Rate pclk1() const { return hclk() / apb1_div; }
  Rate pclk2() const { return hclk() / apb2_div; }
  Rate apb1_timer() const { return apb1_div == 1 ? pclk1() : pclk1() * 2; }
  // The same in whole hertz, rounded down: for display and the manuals' limits.
  std::uint32_t pll_hz() const { return pll().hz(); }
  std::uint32_t source_hz(int s) const { return source(s).hz(); }
  std::uint32_t sysclk_hz() const { return sysclk().hz(); }
  std::uint32_t hclk_hz() const { return hclk().hz(); }
  std::uint32_t pclk1_hz() const { return pclk1().hz(); }
  std::uint32_t pclk2_hz() const { return pclk2().hz(); }
  std::uint32_t apb1_timer_hz() const { return apb1_timer().hz(); }
  // The low-speed internal oscillator (the independent watchdog's clock), and the crystal
  // of 32.768 kHz on the backup domain, with their start-up times.
  std::uint32_t lsi_hz() const { return family_ == Family::F1 ? 40'000 : 32'000; }
  static constexpr std::uint32_t kLseHz = 32'768;
  static constexpr Time kLsiStartup = from_us(85), kLseStartup = from_ms(2000);
  bool lsi_on = false;
  Time lsi_ready_at = kNever;
  void start_lsi(Time now)
  {
    if (!lsi_on)
      lsi_ready_at = now + kLsiStartup;
    lsi_on = true;
  }
  bool hse_ready(Time now) const { return hse_on && crystal_works && now >= hse_ready_at; }
  bool pll_ready(Time now) const { return pll_on && now >= pll_ready_at && source_ready(pll_from_hse, now); }
  bool source_ready(bool hse, Time now) const { return hse ? hse_ready(now) : hsi_on; }
  // When the ready flags rise (kNever: not while nothing changes).
  Time hse_ready_time() const { return hse_on && crystal_works ? hse_ready_at : kNever; }
  Time pll_lock_time() const;

  bool enabled(std::uint32_t code) const;
  void enable(std::uint32_t code);

  // State, as the registers hold it.
  bool hsi_on = true;
  bool hse_on = false;
  Time hse_ready_at = kNever;
  bool pll_on = false;
  Time pll_ready_at = kNever;
  bool pll_from_hse = false;
  std::uint32_t pll_mul = 2;                               // F1
  bool hse_prediv2 = false;                                // F1
  std::uint32_t pllm = 16, plln = 192, pllp = 2, pllq = 4; // F4 reset values
  int sysclk_source = 0;
  std::uint32_t ahb_div = 1, apb1_div = 1, apb2_div = 1;
  std::uint32_t flash_latency = 0;
  bool prefetch = false, icache = false, dcache = false; // F1: prefetch on at reset
  std::array<std::uint32_t, 0x14> enable_regs{};         // by register offset / 4

private:
  Family family_;
};

} // namespace sim
