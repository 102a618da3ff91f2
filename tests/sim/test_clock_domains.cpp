// Each clock domain counts its own cycles without drift: the core's charges, SysTick's
// wraps, TIM6's steps and the serial line's characters stay at their exact times however
// long a run lasts, at clocks that are a whole number of ticks and at clocks that are not.
#include <gtest/gtest.h>

#include "sim/core/clock_period.h"
#include "sim/mcu/mcu.h"

namespace {

using sim::Period;
using sim::Rate;
using sim::Time;
using sim::Wide;

struct Clock
{
  const char *name;
  Rate rate;
};
const Clock kClocks[] = {
    {"168 MHz", 168'000'000},
    {"72 MHz", 72'000'000},
    {"52 MHz (HSI / 2 x 13)", 52'000'000},
    {"143 MHz (HSI / 16 x 286 / 2)", 143'000'000},
    {"88.9 MHz (HSI / 9 x 200 / 4)", Rate(16'000'000) / 9 * 200 / 4},
    {"44.4 MHz (the same / 2)", Rate(16'000'000) / 9 * 200 / 8},
    {"328.125 kHz (168 MHz / 512)", Rate(168'000'000) / 512},
};

// Ticks of `cycles` cycles of `rate`, by the definition: cycles / rate seconds, rounded up.
Time exact_ticks(Rate rate, std::uint64_t cycles)
{
  const Wide num = Wide(cycles) * sim::kReferenceHz * rate.den();
  return Time((num + rate.num() - 1) / rate.num());
}

TEST(ClockDomains, ChargedCyclesAddUpToTheirExactTime)
{
  for (const Clock &c : kClocks) {
    SCOPED_TRACE(c.name);
    sim::CycleCharge charge;
    charge.set(Period::of(c.rate));
    Time total = 0;
    std::uint64_t cycles = 0;
    for (int i = 0; i < 1'000'000; ++i) {
      const std::uint64_t n = 1 + std::uint64_t(i % 7); // blocks of 1 to 7 cycles
      total += charge(n);
      cycles += n;
    }
    const Time exact = exact_ticks(c.rate, cycles);
    EXPECT_LE(total, exact);
    EXPECT_GE(total + 1, exact) << "within a tick after four million cycles";
  }
}

TEST(ClockDomains, TimersAndUartKeepTheirClockForHours)
{
  for (const Clock &c : kClocks) {
    SCOPED_TRACE(c.name);
    sim::VirtualClock clock;
    sim::Mcu mcu(sim::Family::F4, clock);

    // SysTick: the n-th wrap comes n * (LOAD + 1) cycles after the start.
    int wraps = 0;
    mcu.systick.handler = [&] { ++wraps; };
    mcu.systick.start(999, c.rate);
    const Time start = clock.now();
    clock.advance_to(start + exact_ticks(c.rate, 1000ULL * 100'000) - 1);
    EXPECT_EQ(wraps, 99'999);
    clock.advance(1);
    EXPECT_EQ(wraps, 100'000) << "the 100000th wrap on its own tick";
    mcu.systick.reset();

    // TIM6: the counter after an hour is the steps of an hour, modulo ARR + 1.
    sim::BasicTimer &tim = mcu.tim6;
    tim.set_clock(clock.now(), c.rate);
    tim.init(clock.now(), 6, 0xFFFF);
    const Time origin = clock.now();
    tim.start(origin);
    const std::uint64_t steps = 3600ULL * c.rate.num() / c.rate.den() / 7;
    const Time at = origin + exact_ticks(c.rate, steps * 7);
    EXPECT_EQ(tim.counter(at), steps % 0x10000);
    EXPECT_EQ(tim.counter(at - 1), (steps - 1) % 0x10000);
    EXPECT_EQ(tim.next_step(at - 1), at);

    // The serial line: a thousand characters back to back end on the exact tick.
    sim::Usart &u = mcu.usart[1];
    u.enabled = u.transmitter = true;
    u.brr = 0x1D4C;
    const Period frame = u.frame(c.rate);
    const Time first = clock.now();
    for (int i = 0; i < 1000; ++i)
      u.send(clock.now(), frame); // handed over at once: each waits for the line
    EXPECT_EQ(u.line_free_at, first + exact_ticks(c.rate, 1000ULL * 10 * 0x1D4C));
  }
}

TEST(ClockDomains, BusCyclesAtAFractionalClockCostExactTime)
{
  sim::VirtualClock clock;
  sim::Mcu mcu(sim::Family::F4, clock);
  sim::ClockTree &rcc = mcu.rcc;
  rcc.pllm = 16; // HSI 16 MHz / 16 x 286 / 2: 143 MHz, 7048.95 ticks a cycle
  rcc.plln = 286;
  rcc.pllp = 2;
  rcc.sysclk_source = 2;
  mcu.clocks_changed();
  mcu.fsmc.configure(0x1011U, 0x0000'0201, 0x0FFF'FFFF); // ADDSET 1, DATAST 2: 4 HCLK a write
  mcu.pins_changed();
  const Time start = clock.now();
  for (int i = 0; i < 100'000; ++i) {
    mcu.fsmc.store(0x8000, 0x1234);
    mcu.spend(3); // and the loop's instructions between them
  }
  const Time exact = exact_ticks(rcc.hclk(), 100'000ULL * 7);
  EXPECT_LE(clock.now() - start, exact);
  EXPECT_GE(clock.now() - start + 1, exact);
}

} // namespace
