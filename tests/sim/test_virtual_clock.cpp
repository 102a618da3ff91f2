/*
 * Checks the virtual clock alone, with no board: events arrive at their due times inside a longer
 * advance, time units convert exactly, and waiting is counted apart from running.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/core/virtual_clock.h"

namespace {

struct Log final : sim::TimedEvent
{
  std::vector<sim::Time> seen;
  void on_time(sim::Time when) override { seen.push_back(when); }
};

TEST(VirtualClock, EventsFireOnTimeWithinOneLongAdvance)
{
  sim::VirtualClock clock;
  Log a, b;
  const auto sa = clock.attach(a), sb = clock.attach(b);
  clock.schedule(sa, 300);
  clock.schedule(sb, 100);
  // One advance passes both due times, and each log must get its own, 300 or 100, not the 1000
  // where the advance ends.
  clock.advance(1000);
  EXPECT_EQ(clock.now(), 1000u);
  EXPECT_EQ(b.seen, std::vector<sim::Time>{100});
  EXPECT_EQ(a.seen, std::vector<sim::Time>{300});
}

TEST(VirtualClock, TimeUnitsAreExactForTheBoardsClocks)
{
  // Frequency times period is 1,008,000,000,000 units a second in all five lines, such as
  // 72,000,000 x 14,000.
  EXPECT_EQ(sim::period_of(72'000'000), 14'000u);
  EXPECT_EQ(sim::period_of(36'000'000), 28'000u);
  EXPECT_EQ(sim::period_of(16'000'000), 63'000u);
  EXPECT_EQ(sim::period_of(8'000'000), 126'000u);
  EXPECT_EQ(sim::period_of(168'000'000), 6'000u);
  EXPECT_EQ(sim::to_ns(sim::from_ms(1)), 1'000'000u);
  EXPECT_EQ(sim::to_ns(sim::period_of(72'000'000)), 13u); // one 72 MHz core cycle, 13.9 ns
  EXPECT_EQ(sim::from_ms(~0ULL / 1000), sim::kNever) << "saturates";
}

TEST(VirtualClock, CountsAsWaitedOnlyTheWaits)
{
  sim::VirtualClock clock;
  Log a;
  const auto sa = clock.attach(a);
  clock.advance(500); // running
  clock.schedule(sa, 800);
  clock.wait_to(1000); // an event inside a wait: still all waited
  EXPECT_EQ(a.seen, std::vector<sim::Time>{800});
  clock.wait_to(900); // the past: nothing
  clock.schedule(sa, 1700);
  EXPECT_TRUE(clock.advance_to_next_event());
  clock.advance(50);
  EXPECT_EQ(clock.now(), 1750u);
  // 500 to 1000 by wait_to, then 1000 to 1700 by the jump; the plain advances add nothing.
  EXPECT_EQ(clock.waited(), 500u + 700u);
}

} // namespace
