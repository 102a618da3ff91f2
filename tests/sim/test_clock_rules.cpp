// The manuals' clock limits at their edges: a setting just inside breaks nothing, one just
// outside breaks its rule, on each family; each rule is told once however often it is
// broken, and a peripheral's clock once per peripheral.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "sim/mcu/clock_rules.h"
#include "sim/mcu/clock_tree.h"

namespace {

using sim::ClockRules;
using sim::ClockTree;
using sim::Family;

// Checks the clock checker by building a clock tree from a table row and comparing the rules
// reported with the row's list. Limits switches the crystal and PLL on, copies the row's
// multipliers and dividers in, and runs the check twice on one checker, at times 5 and 9. Reports
// pile up inside the checker, so each test makes its own. The last test needs no tree: it reports
// accesses to unclocked peripherals directly.
struct Setting
{
  const char *name;
  Family family;
  int source;         // 0 HSI, 1 HSE, 2 PLL
  std::uint32_t mul;  // F1 PLLMUL (from HSE); F4 PLLN
  std::uint32_t pllm; // F4 (from HSE)
  std::uint32_t pllp; // F4
  // Plain divisors, not register codes: 4 means divide by four. The two APB divisors apply after
  // the AHB one, and latency is in wait states.
  std::uint32_t ahb, apb1, apb2, latency;
  bool scale1;
  // Expected rule names in the order the checker lists them, since the comparison is between whole
  // vectors.
  std::vector<std::string> broken;
};

// The crystal is 8 MHz. An F1 row runs at 8 x mul; an F4 row has a VCO of 8 / pllm x mul, then
// divides by pllp. With 240, 8 and 2 the system clock is 120 MHz, and an AHB divisor of 4 gives 30
// MHz: zero wait states pass there because the flash rule looks at the divided clock.
const Setting kSettings[] = {
    // F103: 72 MHz at 2 wait states, PCLK1 36, PCLK2 72.
    {"F1 at every limit", Family::F1, 2, 9, 0, 0, 1, 2, 1, 2, true, {}},
    {"F1 24 MHz at 0 WS", Family::F1, 2, 3, 0, 0, 1, 1, 1, 0, true, {}},
    {"F1 32 MHz at 0 WS", Family::F1, 2, 4, 0, 0, 1, 1, 1, 0, true, {"flash-wait-states"}},
    {"F1 48 MHz at 1 WS", Family::F1, 2, 6, 0, 0, 1, 2, 1, 1, true, {}},
    {"F1 56 MHz at 1 WS", Family::F1, 2, 7, 0, 0, 1, 2, 1, 1, true, {"flash-wait-states"}},
    {"F1 72 MHz, PCLK1 72", Family::F1, 2, 9, 0, 0, 1, 1, 1, 2, true, {"apb1-max"}},
    {"F1 80 MHz",
     Family::F1,
     2,
     10,
     0,
     0,
     1,
     4,
     2,
     2,
     true,
     {"sysclk-max", "flash-wait-states", "pll-output"}},
    {"F1 PLL 80 MHz unused", Family::F1, 1, 10, 0, 0, 1, 1, 1, 0, true, {"pll-output"}},
    // F407: 168 MHz at 5 wait states, PCLK1 42, PCLK2 84; VCO 336 from 1 MHz.
    {"F4 at every limit", Family::F4, 2, 336, 8, 2, 1, 4, 2, 5, true, {}},
    {"F4 168 MHz at 4 WS", Family::F4, 2, 336, 8, 2, 1, 4, 2, 4, true, {"flash-wait-states"}},
    {"F4 30 MHz at 0 WS", Family::F4, 2, 240, 8, 2, 4, 1, 1, 0, true, {}},
    {"F4 60 MHz at 1 WS", Family::F4, 2, 240, 8, 4, 1, 2, 1, 1, true, {}},
    {"F4 64 MHz at 1 WS", Family::F4, 2, 256, 8, 4, 1, 2, 1, 1, true, {"flash-wait-states"}},
    {"F4 PCLK1 84, PCLK2 168", Family::F4, 2, 336, 8, 2, 1, 2, 1, 5, true, {"apb1-max", "apb2-max"}},
    {"F4 176 MHz", Family::F4, 2, 352, 8, 2, 1, 8, 4, 7, true, {"sysclk-max", "pll-output"}},
    {"F4 144 MHz at scale 2", Family::F4, 2, 288, 8, 2, 1, 4, 2, 4, false, {}},
    {"F4 168 MHz at scale 2", Family::F4, 2, 336, 8, 2, 1, 4, 2, 5, false, {"sysclk-max"}},
    {"F4 VCO in 2 MHz, VCO 432", Family::F4, 2, 216, 4, 6, 1, 2, 1, 3, true, {}},
    {"F4 VCO in 2.67 MHz", Family::F4, 2, 126, 3, 4, 1, 2, 1, 3, true, {"pll-input"}},
    {"F4 VCO in 0.5 MHz", Family::F4, 2, 336, 16, 2, 1, 2, 1, 3, true, {"pll-input"}},
    {"F4 VCO 99 MHz", Family::F4, 2, 99, 8, 2, 1, 2, 1, 1, true, {"pll-vco"}},
    {"F4 VCO 440 MHz", Family::F4, 2, 440, 8, 4, 1, 4, 2, 4, true, {"pll-vco"}},
    {"F4 PLLM 1", Family::F4, 1, 192, 1, 2, 1, 1, 1, 0, true, {"pll-input", "pll-vco", "pll-output"}},
};

class Limits : public testing::TestWithParam<Setting>
{
};

TEST_P(Limits, BreakTheirRules)
{
  const Setting &s = GetParam();
  ClockTree rcc(s.family);
  rcc.hse_on = true;
  // The PLL runs even in rows whose core uses the crystal, which is how an unused PLL can still
  // break its own limits.
  rcc.pll_on = true;
  rcc.pll_from_hse = true;
  if (s.family == Family::F1) {
    rcc.pll_mul = s.mul;
  } else {
    rcc.plln = s.mul;
    rcc.pllm = s.pllm;
    rcc.pllp = s.pllp;
  }
  rcc.sysclk_source = s.source;
  rcc.ahb_div = s.ahb;
  rcc.apb1_div = s.apb1;
  rcc.apb2_div = s.apb2;
  rcc.flash_latency = s.latency;
  ClockRules rules(s.family);
  int told = 0;
  // Must be set before the first check, or the reports made there would go uncounted.
  rules.on_broken = [&](const sim::BrokenRule &) { ++told; };
  rules.check(rcc, s.scale1, 5);
  rules.check(rcc, s.scale1, 9); // again: nothing new
  std::vector<std::string> found;
  for (const sim::BrokenRule &b : rules.broken()) {
    found.push_back(b.rule);
    // Still 5 after the check at 9: a repeat must not move the time of the first break.
    EXPECT_EQ(b.first, 5U) << b.rule;
  }
  EXPECT_EQ(found, s.broken);
  EXPECT_EQ(told, int(s.broken.size()));
}

INSTANTIATE_TEST_SUITE_P(Clock, Limits, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting> &info) {
                           std::string n;
                           // Test names may hold only letters, digits and underscores, so spaces
                           // and commas are replaced. Rows must stay distinct after that.
                           for (const char *c = info.param.name; *c; ++c)
                             n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                           return n;
                         });

TEST(ClockRules, UnclockedPeripheralToldOnce)
{
  ClockRules rules(Family::F4);
  rules.unclocked_access("SPI2.CR1", true, 10);
  // Another register of SPI2, and a read instead of a write, yet it adds no report: the part
  // before the dot decides.
  rules.unclocked_access("SPI2.SR", false, 20);
  rules.unclocked_access("TIM6.CNT", false, 30);
  ASSERT_EQ(rules.broken().size(), 2U);
  EXPECT_EQ(rules.broken()[0].text.rfind("SPI2.CR1 written while the SPI2 clock is off", 0), 0U)
      << rules.broken()[0].text;
  EXPECT_EQ(rules.broken()[1].first, 30U);
}

} // namespace
