// The debugger's views of a board running the native firmware: the bus accesses it keeps
// are the ones the trace saw, the trace sees the same events with it as without it, and
// the glass picture is written whole under its name.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "sim/board/board.h"
#include "sim/debug/board_views.h"

namespace {

namespace fs = std::filesystem;

struct Recorder final : sim::BoardObserver
{
  std::vector<sim::debug::BusAccess> bus;
  std::uint64_t pins = 0, uart = 0;
  void on_bus(sim::Time t, sim::BusOp op, std::uint16_t v) override
  {
    bus.push_back({sim::to_ns(t), op != sim::BusOp::ReadRam, op == sim::BusOp::WriteReg, v});
  }
  void on_pin(sim::Time, char, int, bool) override { ++pins; }
  void on_uart(sim::Time, int, std::uint8_t) override { ++uart; }
};

bool same(const sim::debug::BusAccess &a, const sim::debug::BusAccess &b)
{
  return a.time_ns == b.time_ns && a.write == b.write && a.reg == b.reg && a.value == b.value;
}

constexpr sim::Time kStartUp = sim::from_ms(200); // set-up, the panel's start-up, the first clear

TEST(BoardViews, KeepsWhatTheTraceSeesAndChangesNothingForIt)
{
  Recorder plain;
  {
    sim::Board board;
    board.set_observer(&plain);
    board.run(kStartUp);
  }
  Recorder traced;
  sim::Board board;
  board.set_observer(&traced);
  {
    sim::debug::BoardViews views(board, fs::temp_directory_path());
    board.run(kStartUp);
    EXPECT_EQ(views.now_ns(), sim::to_ns(board.clock().now()));
    const auto last = views.bus().last(16);
    ASSERT_EQ(last.size(), 16u);
    ASSERT_GE(traced.bus.size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
      EXPECT_TRUE(same(last[i], traced.bus[traced.bus.size() - 16 + i])) << i;
  }
  ASSERT_EQ(traced.bus.size(), plain.bus.size());
  for (std::size_t i = 0; i < plain.bus.size(); ++i)
    ASSERT_TRUE(same(traced.bus[i], plain.bus[i])) << "bus access " << i;
  EXPECT_EQ(traced.pins, plain.pins);
  EXPECT_EQ(traced.uart, plain.uart);
}

TEST(BoardViews, WritesThePictureWholeUnderItsName)
{
  const fs::path dir = fs::temp_directory_path() / ("views-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  sim::Board board;
  sim::debug::BoardViews views(board, dir);
  board.run(kStartUp);
  const std::string path = views.picture("at-break");
  EXPECT_EQ(path, (dir / "at-break.png").string());
  std::ifstream png(path, std::ios::binary);
  char signature[8] = {};
  png.read(signature, 8);
  EXPECT_EQ(std::string(signature + 1, 3), "PNG");
  EXPECT_GT(fs::file_size(path), 1000u);
  EXPECT_FALSE(fs::exists(dir / "at-break.png.part"));
  fs::remove_all(dir);
}

} // namespace
