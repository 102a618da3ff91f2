// Nothing the firmware does wedges the simulator: the core's watchdog on its own (a stop
// request seen within a poll, a core without progress stopped, the simulator's own long
// calls and a core that advances in time left alone), and images that branch into
// regions that hold no code, each ending in a halt.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "sim/board/board.h"
#include "sim/engine/core_watchdog.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A core's thread in miniature: one call into the simulator (its first block), then spins
// (beating or not, calling the simulator or not) until the watchdog stops it, or for
// `at_most`.
struct FakeCore
{
  std::atomic<bool> stopped{false};
  std::atomic<sim::Interruption> wanted{sim::Interruption::None};
  std::atomic<std::uint64_t> calls{0};
  std::atomic<bool> inside{false};

  sim::CoreWatchdog::Hooks hooks()
  {
    return {[this] { return wanted.load(); }, [this] { stopped = true; }, [this] { return calls.load(); },
            [this] { return inside.load(); }};
  }
  enum class Does
  {
    Nothing,    // the emulator's own loop
    Beats,      // instructions that take virtual time
    ShortCalls, // many calls into the simulator, without time
    LongCall,   // one call into the simulator that lasts
  };
  // True when stopped before `at_most`.
  bool spin(sim::CoreWatchdog &w, std::chrono::milliseconds at_most, Does does)
  {
    const sim::CoreWatchdog::Running running(w);
    const auto end = Clock::now() + at_most;
    calls = calls + 1;
    inside = does == Does::LongCall;
    sim::Time t = 0;
    while (!stopped && Clock::now() < end) {
      if (does == Does::Beats)
        w.beat(++t);
      if (does == Does::ShortCalls)
        calls = calls + 1;
      std::this_thread::sleep_for(1ms);
    }
    inside = false;
    return stopped;
  }
};

constexpr sim::WatchdogTiming kQuick{5ms, 60ms};

TEST(CoreWatchdog, AStopFromOutsideStopsTheCoreSayingWhy)
{
  FakeCore core;
  sim::CoreWatchdog w(core.hooks(), {5ms, 10s});
  core.wanted = sim::Interruption::Sigterm;
  EXPECT_TRUE(core.spin(w, 10s, FakeCore::Does::LongCall)) << "even inside the simulator's code";
  EXPECT_EQ(w.interruption(), sim::Interruption::Sigterm);
  EXPECT_FALSE(w.stalled());
}

TEST(CoreWatchdog, StopsWithoutVirtualTimeButNotInSimCalls)
{
  using Does = FakeCore::Does;
  const struct
  {
    const char *what;
    Does does;
    bool stopped;
  } cases[] = {
      {"the emulator looping", Does::Nothing, true},
      {"many short calls into the simulator, no virtual time", Does::ShortCalls, true},
      {"virtual time advancing", Does::Beats, false},
      {"one lasting call into the simulator (a paused window)", Does::LongCall, false},
  };
  for (const auto &c : cases) {
    FakeCore core;
    sim::CoreWatchdog w(core.hooks(), kQuick);
    EXPECT_EQ(core.spin(w, c.stopped ? 10s : 400ms, c.does), c.stopped) << c.what;
    EXPECT_EQ(w.stalled(), c.stopped) << c.what;
    EXPECT_EQ(w.interruption(), sim::Interruption::None) << c.what;
  }
}

TEST(CoreWatchdog, NoStallBeforeTheFirstCallOrBetweenRuns)
{
  FakeCore core;
  sim::CoreWatchdog w(core.hooks(), kQuick);
  {
    const sim::CoreWatchdog::Running running(w); // the emulator translating, flushing
    std::this_thread::sleep_for(400ms);
  }
  std::this_thread::sleep_for(400ms); // a debugger thinking
  EXPECT_FALSE(w.stalled());
  EXPECT_FALSE(core.stopped);
}

TEST(CoreWatchdog, ShortRunsWithoutVirtualTimeAreAStall)
{
  FakeCore core;
  sim::CoreWatchdog w(core.hooks(), kQuick);
  const auto end = Clock::now() + 10s;
  while (!core.stopped && Clock::now() < end) { // the engine's loop around a fault it cannot take
    const sim::CoreWatchdog::Running running(w);
    std::this_thread::sleep_for(100us);
    core.calls = core.calls + 1;
  }
  EXPECT_TRUE(core.stopped);
  EXPECT_TRUE(w.stalled());
}

class Runaway : public ::testing::TestWithParam<const char *>
{
protected:
  std::string path() const
  {
    return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + GetParam() + "/tests/images/runaway.elf";
  }
};

// Branches into regions that cannot hold code: each run ends, in a fault handler or as a
// core without progress, long before its time limit.
TEST_P(Runaway, ABranchToARegionWithoutCodeHalts)
{
  if (!std::filesystem::exists(path()))
    GTEST_SKIP() << path() << " is not built (cmake --preset " << GetParam() << " && cmake --build --preset "
                 << GetParam() << ")";
  for (const std::uint32_t target : {0x40000001U, 0x40021001U, 0x464C457FU, 0x50000001U, 0x5FFFFFF1U,
                                     0xA0000001U, 0xE0001001U, 0xE000ED01U}) {
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(path()));
    sim::ImageEngine &e = *engine;
    sim::Board board(sim::BoardConfig{}, std::move(engine));
    e.set_watchdog_timing({5ms, 100ms});
    e.cpu().write_word(*e.image().symbol("runaway_target"), target);
    const sim::RunResult result = board.run(sim::from_ms(60'000));
    EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted) << std::hex << target;
    EXPECT_LT(board.clock().now(), sim::from_ms(1000)) << std::hex << target;
    const bool fault = result.where.find("Fault_Handler") != std::string::npos;
    const bool stall = result.where.find("(no progress at PC 0x") != std::string::npos;
    EXPECT_TRUE(fault || stall) << std::hex << target << ": " << result.where;
  }
}

INSTANTIATE_TEST_SUITE_P(, Runaway, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace
