/*
 * Compares the clock tree's present frequencies with the limits of the chip family and records
 * each breach once, with its text and figures. `check` covers the system clock, both bus clocks
 * and the flash wait states, and goes on to `check_pll` while the PLL is on; `unclocked_access`
 * covers register accesses. They all ask `seen` first and then record through `note`, which also
 * calls `on_broken`. Nothing here changes the clocks or stops the simulation.
 */
#include "clock_rules.h"

#include <algorithm>
#include <cstdio>

#include "sim/mcu/mcu.h"

namespace sim {
namespace {

constexpr std::uint64_t kMHz = 1'000'000;

// "72 MHz", "0.5 MHz", "56.25 MHz".
std::string mhz(std::uint64_t hz)
{
  char text[32];
  if (hz % kMHz == 0) {
    std::snprintf(text, sizeof text, "%llu MHz", static_cast<unsigned long long>(hz / kMHz));
    return text;
  }
  std::snprintf(text, sizeof text, "%.6f", double(hz) / double(kMHz));
  std::string s = text;
  // Strips the padding: "56.250000" becomes "56.25". No bare point can be left, as a value that is
  // not whole megahertz has a nonzero digit within six decimals.
  s.erase(s.find_last_not_of('0') + 1);
  return s + " MHz";
}

std::string plural(std::uint64_t n, const char *word)
{
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

} // namespace

std::uint32_t ClockRules::sysclk_max(bool scale1) const
{
  if (family_ == Family::F1)
    return 72'000'000;
  return scale1 ? 168'000'000 : 144'000'000; // RM0090: HCLK at most 144 MHz at voltage scale 2
}

std::uint32_t ClockRules::apb1_max() const { return family_ == Family::F1 ? 36'000'000 : 42'000'000; }
std::uint32_t ClockRules::apb2_max() const { return family_ == Family::F1 ? 72'000'000 : 84'000'000; }

std::uint32_t ClockRules::wait_states_needed(std::uint32_t hclk_hz) const
{
  // F1: one wait state per 24 MHz; F4 at 2.7 to 3.6 V: one per 30 MHz.
  const std::uint32_t step = family_ == Family::F1 ? 24'000'000 : 30'000'000;
  // The limits are inclusive, hence the - 1: on the F1, 24 MHz needs 0 wait states and 72 MHz
  // needs 71'999'999 / 24'000'000 = 2. Zero is handled apart because the unsigned subtraction
  // would wrap.
  return hclk_hz == 0 ? 0 : (hclk_hz - 1) / step;
}

bool ClockRules::seen(std::string_view rule, std::string_view subject) const
{
  // `broken_` and `subjects_` run in parallel, so one index serves both.
  for (std::size_t i = 0; i < broken_.size(); ++i)
    if (broken_[i].rule == rule && subjects_[i] == subject)
      return true;
  return false;
}

void ClockRules::note(BrokenRule rule, std::string subject)
{
  // Both vectors grow together, before the callback, so that `seen` already finds the rule if the
  // callback leads to another check. The callback's reference points into `broken_` and may dangle
  // once another rule is added.
  broken_.push_back(std::move(rule));
  subjects_.push_back(std::move(subject));
  if (on_broken)
    on_broken(broken_.back());
}

void ClockRules::check(const ClockTree &rcc, bool scale1, Time now)
{
  // The tests are independent, so one change of the clocks can break several rules. The figures
  // kept are those of the first breach; a later, worse one is not recorded.
  const std::uint32_t sysclk = rcc.sysclk_hz(), hclk = rcc.hclk_hz();
  if (const std::uint32_t max = sysclk_max(scale1); sysclk > max && !seen("sysclk-max", {})) {
    std::string text = "SYSCLK " + mhz(sysclk) + " (HCLK " + mhz(hclk) + ") above the maximum of " + mhz(max);
    if (family_ == Family::F4 && !scale1)
      text += " at voltage scale 2 (PWR_CR VOS)";
    note({"sysclk-max", text, {{"sysclk_hz", sysclk}, {"hclk_hz", hclk}, {"max_hz", max}}, now}, {});
  }
  if (const std::uint32_t p1 = rcc.pclk1_hz(); p1 > apb1_max() && !seen("apb1-max", {}))
    note({"apb1-max",
          "PCLK1 " + mhz(p1) + " above the APB1 maximum of " + mhz(apb1_max()) + " (HCLK " + mhz(hclk) +
              " divided by " + std::to_string(rcc.apb1_div) + ")",
          {{"pclk1_hz", p1}, {"max_hz", apb1_max()}, {"divider", rcc.apb1_div}},
          now},
         {});
  if (const std::uint32_t p2 = rcc.pclk2_hz(); p2 > apb2_max() && !seen("apb2-max", {}))
    note({"apb2-max",
          "PCLK2 " + mhz(p2) + " above the APB2 maximum of " + mhz(apb2_max()) + " (HCLK " + mhz(hclk) +
              " divided by " + std::to_string(rcc.apb2_div) + ")",
          {{"pclk2_hz", p2}, {"max_hz", apb2_max()}, {"divider", rcc.apb2_div}},
          now},
         {});
  if (const std::uint32_t needed = wait_states_needed(hclk);
      rcc.flash_latency < needed && !seen("flash-wait-states", {})) {
    const char *why =
        family_ == Family::F1 ? " (one per 24 MHz)" : " (one per 30 MHz at a supply of 2.7 to 3.6 V)";
    note({"flash-wait-states",
          "HCLK " + mhz(hclk) + " with " + plural(rcc.flash_latency, "flash wait state") +
              " (FLASH_ACR LATENCY), " + std::to_string(needed) + " needed" + why,
          {{"hclk_hz", hclk}, {"latency", rcc.flash_latency}, {"needed", needed}},
          now},
         {});
  }
  if (rcc.pll_on)
    check_pll(rcc, now);
}

void ClockRules::check_pll(const ClockTree &rcc, Time now)
{
  if (family_ == Family::F1) {
    // The PLL's input is HSE (or HSE / 2) or HSI / 2: within its range on this board.
    const std::uint32_t out = rcc.pll_hz();
    if (out > 72'000'000 && !seen("pll-output", {}))
      note({"pll-output",
            "PLL output " + mhz(out) + " (PLLMUL " + std::to_string(rcc.pll_mul) +
                ") above the maximum of 72 MHz",
            {{"pll_hz", out}, {"max_hz", std::uint64_t{72'000'000}}, {"pllmul", rcc.pll_mul}},
            now},
           {});
    return;
  }
  // 64-bit arithmetic is needed below: 16 MHz times a PLLN of 432 is 6'912'000'000, beyond 32
  // bits.
  const std::uint64_t in = rcc.pll_from_hse ? ClockTree::kCrystalHz : rcc.hsi_hz();
  const std::uint64_t m = rcc.pllm, n = rcc.plln, p = rcc.pllp;
  // The limits are multiplied by the divider instead of dividing the input, so that rounding
  // cannot hide a small excess. An 8 MHz input with PLLM 8 gives 1 MHz, which is still allowed.
  if ((m < 2 || in < 1 * kMHz * m || in > 2 * kMHz * m) && !seen("pll-input", {})) {
    const std::uint64_t vco_in = m == 0 ? 0 : in / m;
    note({"pll-input",
          m < 2 ? "PLLM " + std::to_string(m) + " (2 to 63 allowed)"
                : "PLL VCO input " + mhz(vco_in) + " (" + mhz(in) + " / PLLM " + std::to_string(m) +
                      ") outside 1 to 2 MHz",
          {{"vco_input_hz", vco_in}, {"pllm", m}},
          now},
         {});
  }
  // PLLM 0 has been reported above; the texts below divide by it.
  if (m == 0)
    return;
  if ((in * n < 100 * kMHz * m || in * n > 432 * kMHz * m) && !seen("pll-vco", {}))
    note({"pll-vco",
          "PLL VCO output " + mhz(in * n / m) + " (PLLN " + std::to_string(n) + ") outside 100 to 432 MHz",
          {{"vco_hz", in * n / m}, {"plln", n}},
          now},
         {});
  // With 8 MHz, PLLM 8, PLLN 336 and PLLP 2, both sides are 2'688'000'000: exactly 168 MHz, which
  // passes.
  if (p != 0 && in * n > 168 * kMHz * m * p && !seen("pll-output", {}))
    note({"pll-output",
          "PLL output " + mhz(in * n / (m * p)) + " (PLLP " + std::to_string(p) +
              ") above the maximum of 168 MHz",
          {{"pll_hz", in * n / (m * p)}, {"max_hz", std::uint64_t{168'000'000}}, {"pllp", p}},
          now},
         {});
}

void ClockRules::unclocked_access(std::string_view reg, bool write, Time now)
{
  // "USART2.CR1" gives "USART2"; a name without a point is taken whole. As this is the subject of
  // the rule, further accesses to the same peripheral stay silent, whichever register they touch.
  const std::string peripheral(reg.substr(0, reg.find('.')));
  if (seen("clock-off", peripheral))
    return;
  const char *access = write ? "written" : "read";
  note({"clock-off",
        std::string(reg) + " " + access + " while the " + peripheral +
            " clock is off (its RCC enable bit is 0: a read gives 0, a write is lost)",
        {{"register", std::string(reg)}, {"access", std::string(access)}},
        now},
       peripheral);
}

} // namespace sim
