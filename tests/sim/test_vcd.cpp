// The waveform writer against its own reader: where the programmed bus timing puts each
// access's strobes, the console's bits at their baud rate, the order of events told late,
// the window and the signal groups; and the reader's refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "sim/mcu/mcu.h"
#include "sim/waves/vcd_reader.h"
#include "sim/waves/vcd_writer.h"

namespace {

using sim::BusOp;
using sim::Time;
using sim::to_ns;

constexpr std::uint32_t kHclkHz = 72'000'000;
// One bus clock cycle in units of sim::Time. The expected strobe times below are built from whole
// multiples of it.
constexpr Time kHclk = sim::kReferenceHz / kHclkHz;

// A microcontroller at 72 MHz with the bank timing given (BCR bank on, EXTMOD as asked).
struct Bench
{
  // The default 0x0201 has an address phase of 1 cycle and a data phase of 2. The second timing
  // register matters only when extmod is set.
  explicit Bench(std::uint32_t btr = 0x0000'0201, std::uint32_t bwtr = 0x0FFF'FFFF, bool extmod = false)
      : mcu(sim::Family::F1, clock)
  {
    mcu.rcc.sysclk_source = 2;
    mcu.rcc.pll_from_hse = true;
    mcu.rcc.pll_mul = 9;
    // Halves the clock for APB1, which on this family may run at no more than 36 MHz.
    mcu.rcc.apb1_div = 2;
    // Bit 14 is EXTMOD: with it set, writes take their timing from bwtr and reads keep btr.
    mcu.fsmc.configure(0x1011U | (extmod ? 1U << 14 : 0U), btr, bwtr);
    // Has to follow the clock settings above, so that what depends on them is worked out from the
    // final values.
    mcu.clocks_changed();
    mcu.fsmc.update(true, true);
  }
  // Declared before mcu, whose constructor is given this clock.
  sim::VirtualClock clock;
  sim::Mcu mcu;
};

std::string read_all(std::FILE *f)
{
  std::rewind(f);
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
    out.append(buf, n);
  return out;
}

// Runs `events` on a writer and parses what it wrote.
sim::VcdDump dump(Bench &bench, const std::function<void(sim::VcdWriter &)> &events,
                  sim::VcdConfig config = {}, Time end = sim::from_ms(1))
{
  std::FILE *f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  sim::VcdWriter w(bench.mcu, f, config);
  events(w);
  // The file is read while the writer still exists, so finish must have put everything into it by
  // then.
  w.finish(end);
  const std::string text = read_all(f);
  std::fclose(f);
  std::string error;
  auto parsed = sim::parse_vcd(text, error);
  EXPECT_TRUE(parsed) << error << "\n" << text;
  // An unreadable dump becomes an empty one, so the caller's checks fail in the ordinary way and
  // nothing is read from an empty optional.
  return parsed ? *parsed : sim::VcdDump{};
}

// The times (ns) at which `name` took each value, after the $dumpvars at the start.
std::vector<std::pair<std::uint64_t, std::uint64_t>> edges(const sim::VcdDump &d, const std::string &name)
{
  const int v = d.find(name);
  EXPECT_GE(v, 0) << name << " not declared";
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const sim::VcdChange &c : d.changes)
    if (c.variable == v)
      out.emplace_back(c.time, c.value);
  // Every declared signal gets a value at the start, which is no edge. A signal that never moves
  // therefore gives an empty list.
  if (!out.empty())
    out.erase(out.begin()); // the initial value
  return out;
}

using Edges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// The phases are written out in bus cycles beside the register words they come from, so the
// expectations do not rely on the model's own decoding.
struct TimingCase
{
  const char *what;
  std::uint32_t btr, bwtr;
  bool extmod;
  std::uint32_t write_addset, write_datast, read_addset, read_datast;
};

class VcdBusTiming : public ::testing::TestWithParam<TimingCase>
{
};

// An access is reported at its end, so the writer has to place its beginning by counting back from
// the programmed phases. The write and the read are 10 us apart and cannot overlap.
TEST_P(VcdBusTiming, StrobesAtTheProgrammedPhases)
{
  const TimingCase &k = GetParam();
  Bench bench(k.btr, k.bwtr, k.extmod);
  const Time t_write = sim::from_us(10), t_read = sim::from_us(20);
  const sim::VcdDump d = dump(bench, [&](sim::VcdWriter &w) {
    w.on_bus(t_write, BusOp::WriteReg, 0x2A00);
    w.on_bus(t_read, BusOp::ReadRam, 0x0080);
  });
  // With phases 1 and 2 a write begins 1 + 2 + 1 = 4 cycles before its end. The last cycle is the
  // hold after NWE rises.
  const Time ws = t_write - (k.write_addset + k.write_datast + 1) * kHclk;
  // A read takes one cycle more: 1 + 2 + 2 = 5 here, and 2 + 15 + 2 = 19 in the extended case.
  const Time rs = t_read - (k.read_addset + k.read_datast + 2) * kHclk;
  EXPECT_EQ(edges(d, "NE4"),
            (Edges{{to_ns(ws), 0}, {to_ns(t_write), 1}, {to_ns(rs), 0}, {to_ns(t_read), 1}}));
  EXPECT_EQ(edges(d, "NWE"), (Edges{{to_ns(ws + k.write_addset * kHclk), 0},
                                    {to_ns(ws + (k.write_addset + k.write_datast) * kHclk), 1}}));
  EXPECT_EQ(edges(d, "NOE"), (Edges{{to_ns(rs + k.read_addset * kHclk), 0}, {to_ns(t_read), 1}}));
  // The line starts low and the command keeps it low, so the read causes the single edge.
  EXPECT_EQ(edges(d, "A16"), (Edges{{to_ns(rs), 1}})); // low for the command, high for the read
  // Write data appears together with the fall of NWE. Read data appears two cycles before NOE
  // rises, when the address and data phases are over.
  EXPECT_EQ(edges(d, "D"), (Edges{{to_ns(ws + k.write_addset * kHclk), 0x2A00},
                                  {to_ns(rs + (k.read_addset + k.read_datast) * kHclk), 0x0080}}));
  // The data lines as wires agree with the vector: D13 rises with 0x2A00, falls with 0x80.
  EXPECT_EQ(edges(d, "D13"), (Edges{{to_ns(ws + k.write_addset * kHclk), 1},
                                    {to_ns(rs + (k.read_addset + k.read_datast) * kHclk), 0}}));
  // Bit 7 is clear in 0x2A00 and set in 0x0080, so this wire moves once, at the read.
  EXPECT_EQ(edges(d, "D7"), (Edges{{to_ns(rs + (k.read_addset + k.read_datast) * kHclk), 1}}));
}

// 0x0F02 holds an address phase of 2 and a data phase of 15, and 0x0301 holds 1 and 3. Different
// numbers for reads and writes would expose a mix-up of the two registers.
INSTANTIATE_TEST_SUITE_P(
    , VcdBusTiming,
    ::testing::Values(TimingCase{"one timing register", 0x0000'0201, 0x0FFF'FFFF, false, 1, 2, 1, 2},
                      TimingCase{"extended mode: writes by BWTR", 0x0000'0F02, 0x0000'0301, true, 1, 3, 2,
                                 15}),
    [](const auto &info) { return info.index == 0 ? std::string("Btr") : std::string("ExtendedBwtr"); });

TEST(Vcd, PinChangesToldDuringAnAccessComeOutInTimeOrder)
{
  Bench bench;
  const Time end = sim::from_us(10);
  // The store's cost is counted back from its end, giving the moment its chip select has to fall.
  const Time start = end - bench.mcu.fsmc.write_cost();
  const sim::VcdDump d = dump(bench, [&](sim::VcdWriter &w) {
    // The writer hears of this change first, although the store reported next began one cycle
    // earlier. It must hold the change back, since times in the file may not go backwards.
    w.on_pin(start + kHclk, 'B', 0, true); // fell due while the store was under way
    w.on_bus(end, BusOp::WriteRam, 0x1234);
    w.on_pin(end + kHclk, 'C', 4, true);
  });
  EXPECT_EQ(edges(d, "PB0"), (Edges{{to_ns(start + kHclk), 1}}));
  EXPECT_EQ(edges(d, "NE4").front().first, to_ns(start));
  EXPECT_EQ(edges(d, "PC4"), (Edges{{to_ns(end + kHclk), 1}}));
}

// Reads bytes back from the TX line: a falling edge starts a frame, bits sampled mid-bit.
std::string decode_tx(const Edges &tx, std::uint64_t bit_ns)
{
  auto level_at = [&](std::uint64_t t) {
    // The line idles high, which is the level before the first edge.
    std::uint64_t level = 1;
    // The changes are in time order, so the last one not after t decides the level.
    for (const auto &[when, v] : tx)
      if (when <= t)
        level = v;
    return level;
  };
  std::string out;
  std::uint64_t busy_until = 0;
  for (const auto &[when, v] : tx) {
    // Skips rising edges, and falling edges that are data bits inside the current frame; what
    // remains is a start bit.
    if (v != 0 || when < busy_until)
      continue;
    unsigned byte = 0;
    for (int i = 0; i < 8; ++i)
      byte |= unsigned(level_at(when + bit_ns * (std::uint64_t(i) + 1) + bit_ns / 2)) << i;
    if (level_at(when + bit_ns * 9 + bit_ns / 2) != 1)
      return out + "<framing error>";
    out += char(byte);
    // Ends half a bit before the frame does, so that a start edge following at once is still
    // accepted if rounding brings it slightly early.
    busy_until = when + bit_ns * 10 - bit_ns / 2;
  }
  return out;
}

TEST(Vcd, ConsoleBytesAtTheirBaudRateOneAfterTheOther)
{
  Bench bench;
  sim::Usart &u = bench.mcu.usart[1];
  // 72000000 / 625 = 115200, so one bit lasts 625 cycles, about 8.68 us.
  u.brr = 625; // 115200 baud from 72 MHz
  u.enabled = u.transmitter = true;
  const sim::VcdDump d = dump(bench, [&](sim::VcdWriter &w) {
    w.on_uart(sim::from_us(5), 1, 'i'); // handed over at once: the second waits for the line
    // Has the same time as the byte before it. The writer must start its frame after the first
    // one's stop bit, as a real line would.
    w.on_uart(sim::from_us(5), 1, 'd');
    w.on_uart(sim::from_us(5), 3, 'x'); // not the console
  });
  const Edges tx = edges(d, "TX");
  ASSERT_FALSE(tx.empty());
  EXPECT_EQ(tx.front(), (std::pair<std::uint64_t, std::uint64_t>{to_ns(sim::from_us(5)), 0}));
  EXPECT_EQ(decode_tx(tx, to_ns(625 * kHclk)), "id");
  EXPECT_EQ(tx.back().second, 1U);
  // Two frames of ten bits is the latest moment for the last edge, so the second byte may not be
  // delayed beyond the end of the first.
  EXPECT_LE(tx.back().first, to_ns(sim::from_us(5) + 2 * 10 * 625 * kHclk));
}

TEST(Vcd, WindowStartsWithItsFirstValuesAndEndsOnTime)
{
  Bench bench;
  sim::VcdConfig config;
  config.from = sim::from_us(100);
  config.to = sim::from_us(200);
  const sim::VcdDump d = dump(
      bench,
      [&](sim::VcdWriter &w) {
        // Before the window, so it must not appear as an edge, but the level it leaves has to be
        // the signal's first value at 100 us. The store at 60 us does the same for the data lines.
        w.on_pin(sim::from_us(50), 'B', 1, true);
        w.on_bus(sim::from_us(60), BusOp::WriteRam, 0x00F0);
        w.on_pin(sim::from_us(150), 'B', 0, true);
        // Falls after the window has closed, so PB0 keeps its single edge at 150 us.
        w.on_pin(sim::from_us(250), 'B', 0, false);
      },
      config, sim::from_ms(1));
  std::map<std::string, std::uint64_t> initial;
  // Keeps the first value each signal has at the opening time. A signal without one would read as
  // 0 below and fail the check for 1.
  for (const sim::VcdChange &c : d.changes)
    if (c.time == 100'000 && !initial.count(d.variables[std::size_t(c.variable)].name))
      initial[d.variables[std::size_t(c.variable)].name] = c.value;
  EXPECT_EQ(initial["PB1"], 1U);
  EXPECT_EQ(initial["D"], 0xF0U);
  EXPECT_EQ(initial["D4"], 1U);
  EXPECT_EQ(initial["NE4"], 1U);
  EXPECT_EQ(edges(d, "PB0"), (Edges{{150'000, 1}}));
  // The end is that of the window, not the later 1 ms passed to finish.
  EXPECT_EQ(d.end_time, 200'000U);
}

TEST(Vcd, OnlyTheGroupsAskedForAreDeclared)
{
  struct Case
  {
    const char *list;
    std::vector<std::string> present, absent;
  };
  // The group bus brings both the vector D and the single wires, while bus-bits brings the wires
  // alone.
  const Case cases[] = {
      {"touch,uart", {"PB13", "PB14", "PB15", "PC4", "PC5", "TX"}, {"NE4", "D", "D0", "PB0"}},
      {"bus-bits", {"NE4", "NOE", "NWE", "A16", "D0", "D15"}, {"D", "TX", "PB13"}},
      {"bus,pins", {"D", "D15", "PB0", "PB1"}, {"PC5", "TX"}},
  };
  for (const Case &c : cases) {
    Bench bench;
    sim::VcdConfig config;
    std::string error;
    ASSERT_TRUE(sim::parse_vcd_groups(c.list, config.groups, error)) << error;
    const sim::VcdDump d = dump(
        bench, [](sim::VcdWriter &w) { w.on_bus(sim::from_us(1), BusOp::WriteRam, 1); }, config);
    for (const std::string &name : c.present)
      EXPECT_GE(d.find(name), 0) << c.list << ": " << name;
    for (const std::string &name : c.absent)
      EXPECT_LT(d.find(name), 0) << c.list << ": " << name;
  }
  unsigned groups = 0;
  std::string error;
  // One unknown name refuses the whole list, although touch is valid, and the message quotes the
  // culprit.
  EXPECT_FALSE(sim::parse_vcd_groups("touch,wires", groups, error));
  EXPECT_NE(error.find("'wires'"), std::string::npos) << error;
}

TEST(Vcd, AFailedWriteIsReported)
{
  std::FILE *full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  Bench bench;
  sim::VcdWriter w(bench.mcu, full, {});
  w.on_bus(sim::from_us(1), BusOp::WriteRam, 1);
  // The error comes as an exception from finish, so a caller cannot mistake a truncated dump for a
  // complete one.
  EXPECT_THROW(w.finish(sim::from_us(2)), std::runtime_error);
  std::fclose(full);
}

TEST(VcdReader, RefusesWhatIsNotADump)
{
  // Each text breaks one rule: times may not fall (5, then 4), a change needs a declared code, the
  // header must be closed, and two signals may not share the code !.
  const struct
  {
    const char *text, *says;
  } cases[] = {
      {"$var wire 1 ! a $end\n$enddefinitions $end\n#5\n1!\n#4\n0!\n", "time goes back"},
      {"$var wire 1 ! a $end\n$enddefinitions $end\n#5\n1?\n", "undeclared code"},
      {"$var wire 1 ! a $end\n", "no $enddefinitions"},
      {"$var wire 1 ! a $end\n$var wire 1 ! b $end\n$enddefinitions $end\n", "declared twice"},
  };
  for (const auto &c : cases) {
    std::string error;
    EXPECT_FALSE(sim::parse_vcd(c.text, error)) << c.text;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

} // namespace
