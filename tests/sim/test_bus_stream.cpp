// The FSMC in front of the panel model: data stores that take the inline path (no observer,
// a memory write open) must leave the panel, the time and the counts exactly as the same
// stores through the panel's own write_data, and an observer must see every one of them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <ostream>
#include <vector>

#include "sim/core/recorder.h"
#include "sim/core/trace_writer.h"
#include "sim/devices/nt35510.h"
#include "sim/mcu/mcu.h"

namespace {

using sim::Nt35510;

constexpr std::uint16_t kReg = 0x0000, kRam = 0x8000; // A15 low, high
constexpr std::uint32_t kBankOn = 0x30DB | 1U;
constexpr std::uint32_t kTiming = 0x0000'0201; // ADDSET 1, DATAST 2

// One bus with the panel on it, optionally watched.
struct Bench
{
  explicit Bench(bool inline_path)
  {
    fsmc.configure(kBankOn, kTiming, 0x0FFFFFFF);
    fsmc.attach(&panel, inline_path ? &panel.data_stream() : nullptr);
    hclk.set(sim::Period::of(72'000'000));
    fsmc.update(true, true);
  }
  void param(std::uint16_t address, std::uint16_t value)
  {
    fsmc.store(kReg, address);
    fsmc.store(kRam, value);
  }
  void window(int x0, int y0, int x1, int y1)
  {
    const int v[8] = {x0 >> 8, x0 & 0xFF, x1 >> 8, x1 & 0xFF, y0 >> 8, y0 & 0xFF, y1 >> 8, y1 & 0xFF};
    for (int i = 0; i < 4; ++i)
      param(std::uint16_t(0x2A00 + i), std::uint16_t(v[i]));
    for (int i = 0; i < 4; ++i)
      param(std::uint16_t(0x2B00 + i), std::uint16_t(v[4 + i]));
  }

  sim::VirtualClock clock;
  sim::CycleCharge hclk;
  sim::Fsmc fsmc{clock, hclk};
  Nt35510 panel{clock};
};

struct Case
{
  const char *name;
  std::uint8_t address_mode;
  int x0, y0, x1, y1;
  int words; // more than the window: the walk starts over
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class InlineStores : public ::testing::TestWithParam<Case>
{
protected:
  // The case's traffic: the address mode, the window, a memory write whose words change
  // value now and then (some stores leave their cell as it was), a command in the middle
  // of it, a read-back, and a second memory write; `watch` attaches halfway through.
  static void play(Bench &b, sim::BoardObserver *watch)
  {
    const Case &c = GetParam();
    b.param(0x3600, c.address_mode);
    b.window(c.x0, c.y0, c.x1, c.y1);
    b.fsmc.store(kReg, 0x2C00);
    for (int i = 0; i < c.words; ++i) {
      if (i == c.words / 2 && watch != nullptr)
        b.fsmc.set_observer(watch);
      b.clock.advance(i % 7 == 0 ? 5 : 0);
      b.fsmc.store(kRam, std::uint16_t(i / 3 * 0x0841));
    }
    b.fsmc.store(kReg, 0x0000); // no operation: the write is over
    b.fsmc.store(kRam, 0x1234); // data without an address: not a pixel
    b.fsmc.store(kReg, 0x2E00);
    for (int i = 0; i < 4; ++i)
      (void)b.fsmc.load(kRam);
    b.fsmc.store(kRam, 0x4321); // data during a read: not a pixel either
    b.fsmc.store(kReg, 0x2C00);
    for (int i = 0; i < 5; ++i)
      b.fsmc.store(kRam, 0xF800);
  }
};

TEST_P(InlineStores, MatchThePanelsOwnWrites)
{
  Bench plain(false), fast(true);
  sim::Recorder plain_rec, fast_rec;
  play(plain, &plain_rec);
  play(fast, &fast_rec);
  EXPECT_TRUE(fast.panel.state().memory == plain.panel.state().memory);
  EXPECT_EQ(fast.panel.last_change(), plain.panel.last_change());
  EXPECT_EQ(fast.panel.unknown_count(), plain.panel.unknown_count());
  EXPECT_EQ(fast.clock.now(), plain.clock.now());
  EXPECT_EQ(fast.fsmc.writes(), plain.fsmc.writes());
  EXPECT_EQ(fast.fsmc.reads(), plain.fsmc.reads());
  ASSERT_EQ(fast_rec.bus.size(), plain_rec.bus.size());
  for (std::size_t i = 0; i < fast_rec.bus.size(); ++i) {
    EXPECT_EQ(fast_rec.bus[i].t, plain_rec.bus[i].t) << "access " << i;
    EXPECT_TRUE(fast_rec.bus[i] == plain_rec.bus[i]) << "access " << i;
  }
}

TEST_P(InlineStores, UnwatchedMatchWatched)
{
  Bench watched(true), unwatched(true);
  sim::Recorder rec;
  watched.fsmc.set_observer(&rec);
  play(watched, nullptr);
  play(unwatched, nullptr);
  EXPECT_TRUE(unwatched.panel.state().memory == watched.panel.state().memory);
  EXPECT_EQ(unwatched.panel.last_change(), watched.panel.last_change());
  EXPECT_EQ(unwatched.clock.now(), watched.clock.now());
  EXPECT_EQ(rec.bus.size(), watched.fsmc.writes() + watched.fsmc.reads());
}

INSTANTIATE_TEST_SUITE_P(, InlineStores,
                         ::testing::Values(Case{"small", 0x00, 10, 20, 12, 21, 7},
                                           Case{"one_column", 0x00, 5, 5, 5, 9, 12},
                                           Case{"mirrored", 0x40 | 0x80, 0, 0, 3, 2, 14},
                                           Case{"exchanged", 0x20, 700, 400, 799, 479, 100 * 80 + 33},
                                           Case{"exchanged_mirrored", 0x20 | 0x80, 0, 0, 2, 2, 10},
                                           Case{"whole_panel", 0x00, 0, 0, 479, 799, 384'000 + 481}),
                         [](const auto &info) { return info.param.name; });

// The trace lets the bus count the repeats of a run instead of hearing of each: its text
// must be what it writes when told of every store, with pin and console events cutting runs.
TEST(CountedRepeats, GiveTheTraceOfEveryStoreTold)
{
  const auto traffic = [](Bench &b, sim::BoardObserver &watch) {
    b.fsmc.store(kReg, 0x2C00);
    for (int i = 0; i < 3000; ++i) {
      b.fsmc.store(kRam, std::uint16_t(i < 1000 ? 0xFFFF : i < 1500 ? i : 0x07E0));
      if (i == 1200 || i == 2000)
        watch.on_pin(b.clock.now(), 'B', 0, i == 1200);
      if (i == 2500)
        watch.on_uart(b.clock.now(), 1, 'x');
    }
    b.fsmc.store(kReg, 0x0000);
    b.fsmc.store(kRam, 0x0012);
    b.fsmc.store(kRam, 0x0012);
  };
  const auto text_of = [](std::FILE *f) {
    std::rewind(f);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
      out.append(buf, n);
    std::fclose(f);
    return out;
  };
  std::FILE *counted_file = std::tmpfile(), *told_file = std::tmpfile();
  ASSERT_TRUE(counted_file && told_file);
  {
    Bench b(true);
    sim::TraceWriter trace(counted_file);
    b.fsmc.set_observer(&trace);
    traffic(b, trace);
  }
  {
    // Every store told: the same writer behind an observer that does not offer a count.
    struct Teller final : sim::BoardObserver
    {
      sim::TraceWriter &w;
      explicit Teller(sim::TraceWriter &writer) : w(writer) {}
      void on_bus(sim::Time t, sim::BusOp op, std::uint16_t v) override { w.on_bus(t, op, v); }
      void on_pin(sim::Time t, char port, int pin, bool level) override { w.on_pin(t, port, pin, level); }
      void on_uart(sim::Time t, int usart, std::uint8_t byte) override { w.on_uart(t, usart, byte); }
    };
    Bench b(true);
    sim::TraceWriter trace(told_file);
    Teller teller(trace);
    b.fsmc.set_observer(&teller);
    traffic(b, teller);
  }
  const std::string counted = text_of(counted_file), told = text_of(told_file);
  EXPECT_EQ(counted, told);
  EXPECT_NE(told.find(" W RAM 0xFFFF x1000\n"), std::string::npos) << told;
}

TEST(InlineStoresStop, WhenTheBankCannotTakeThem)
{
  Bench b(true);
  b.fsmc.store(kReg, 0x2C00);
  b.fsmc.store(kRam, 0x0001);
  b.fsmc.update(true, false); // the pins leave the bus
  b.fsmc.store(kRam, 0x0002);
  EXPECT_EQ(b.panel.pixel(0, 0), 0x0001);
  EXPECT_EQ(b.panel.pixel(1, 0), 0x0000);
  EXPECT_EQ(b.fsmc.lost(), 1u);
  EXPECT_EQ(b.fsmc.writes(), 2u);
}

// The bus time is the board-time report's bus share: the cycles each access took at the
// timing and core clock in force when it ran, inline stores and told ones alike. Here only
// the bus spends time, so it must equal the clock's.
TEST(BusTime, EachAccessAtTheCyclesInForceWhenItRan)
{
  for (const bool inline_path : {true, false}) {
    Bench b(inline_path);
    b.window(0, 0, 9, 9);
    b.fsmc.store(kReg, 0x2C00);
    for (int i = 0; i < 40; ++i) // 4 cycles a write at 72 MHz
      b.fsmc.store(kRam, std::uint16_t(i));
    for (int i = 0; i < 3; ++i) // 5 a read
      (void)b.fsmc.load(kRam);
    b.fsmc.configure(kBankOn, 0x0000'0502, 0x0FFFFFFF); // ADDSET 2, DATAST 5: 8 a write
    b.fsmc.update(true, true);
    for (int i = 0; i < 20; ++i)
      b.fsmc.store(kRam, 0x1234);
    b.hclk.set(sim::Period::of(36'000'000));
    b.fsmc.update(true, true);
    for (int i = 0; i < 10; ++i)
      b.fsmc.store(kRam, 0x4321);
    const sim::Time p72 = sim::period_of(72'000'000), p36 = sim::period_of(36'000'000);
    const std::uint64_t before_fill = 17 * 4; // the window's parameters and the command
    EXPECT_EQ(b.fsmc.bus_time(), (before_fill + 40 * 4 + 3 * 5 + 20 * 8) * p72 + 10 * 8 * p36) << inline_path;
    EXPECT_EQ(b.fsmc.bus_time(), b.clock.now()) << inline_path;
  }
}

// The native build's calibration: the work before each access by its kind, a run of the
// same word becoming a fill from its kFillRun-th repeat on.
TEST(BusWork, ChargedBeforeEachAccessByItsKind)
{
  for (const bool inline_path : {true, false}) {
    Bench b(inline_path);
    b.fsmc.set_work({1000, 200, 300, 50, 700}); // command, fill, short repeat, new word, load
    const sim::Time start = b.clock.now();
    b.fsmc.store(kReg, 0x2C00);
    b.fsmc.store(kRam, 0x0001); // new
    for (int i = 0; i < 40; ++i)
      b.fsmc.store(kRam, 0x0001); // 31 short repeats, then 9 of a fill
    b.fsmc.store(kRam, 0x0002);   // new
    (void)b.fsmc.load(kRam);
    const sim::Time p = sim::period_of(72'000'000);
    const sim::Time work = (1000 + 2 * 50 + 31 * 300 + 9 * 200 + 700) * p / 100;
    EXPECT_EQ(b.fsmc.bus_time(), (43 * 4 + 5) * p) << "the work is not bus time";
    EXPECT_EQ(b.clock.now() - start, b.fsmc.bus_time() + work) << inline_path;
  }
}

} // namespace
