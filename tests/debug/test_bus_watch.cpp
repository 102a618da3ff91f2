// The debugger's view of the panel bus: the last accesses kept, the trace behind it seeing
// every event unchanged, and the bus break matching kind and value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/debug/bus_watch.h"

namespace {

using sim::BusOp;
using sim::debug::BusMatch;
using sim::debug::BusWatch;

// Turns each event into one line of text with its time and arguments, all three kinds in a single
// list, so comparing two recorders also compares the order between bus, pin and uart events.
struct Recorder final : sim::BoardObserver
{
  std::vector<std::string> events;
  void on_bus(sim::Time t, BusOp op, std::uint16_t v) override
  {
    events.push_back("bus " + std::to_string(t) + " " + std::to_string(int(op)) + " " + std::to_string(v));
  }
  void on_pin(sim::Time t, char port, int pin, bool level) override
  {
    events.push_back("pin " + std::to_string(t) + " " + port + std::to_string(pin) + " " +
                     std::to_string(level));
  }
  void on_uart(sim::Time t, int usart, std::uint8_t b) override
  {
    events.push_back("uart " + std::to_string(t) + " " + std::to_string(usart) + " " + std::to_string(b));
  }
};

TEST(BusWatch, PassesEveryEventOnUnchanged)
{
  Recorder trace, direct;
  BusWatch watch(&trace);
  for (sim::BoardObserver *o :
       {static_cast<sim::BoardObserver *>(&watch), static_cast<sim::BoardObserver *>(&direct)}) {
    o->on_bus(144, BusOp::WriteReg, 0x2C00);
    o->on_pin(288, 'B', 0, true);
    o->on_bus(432, BusOp::ReadRam, 0x80);
    o->on_uart(576, 3, 'i');
  }
  EXPECT_EQ(trace.events, direct.events);
}

TEST(BusWatch, KeepsTheLastAccessesOldestFirst)
{
  BusWatch watch;
  EXPECT_TRUE(watch.last(16).empty());
  // Ten more accesses than are kept, numbered from 0, so values 0 to 9 must fall out. The value
  // doubles as the index and its parity picks the kind: the checks below need kKept to be even,
  // which makes kKept + 9 odd and so a RAM write, and kKept + 8 a register write.
  for (unsigned i = 0; i < BusWatch::kKept + 10; ++i)
    watch.on_bus(sim::from_ns(1000 * i), i % 2 ? BusOp::WriteRam : BusOp::WriteReg, std::uint16_t(i));
  const auto last = watch.last(3);
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(last[0].value, BusWatch::kKept + 7);
  EXPECT_EQ(last[2].value, BusWatch::kKept + 9);
  EXPECT_EQ(last[2].time_ns, 1000u * (BusWatch::kKept + 9));
  EXPECT_TRUE(last[2].write);
  EXPECT_FALSE(last[2].reg);
  EXPECT_TRUE(last[1].reg);
  // Asking for more than is held gives just what is held, starting at the oldest survivor.
  EXPECT_EQ(watch.last(100000).size(), BusWatch::kKept);
  EXPECT_EQ(watch.last(100000).front().value, 10);
}

TEST(BusWatch, BreaksOnTheKindAndValueAsked)
{
  BusWatch watch;
  std::vector<std::string> hits;
  watch.on_break = [&](const std::string &what) { hits.push_back(what); };
  watch.set_break(BusMatch::Reg, 0x2C00);
  watch.on_bus(0, BusOp::WriteRam, 0x2C00); // the value, but with register select high
  watch.on_bus(0, BusOp::WriteReg, 0x2A00);
  watch.on_bus(sim::from_us(5), BusOp::WriteReg, 0x2C00);
  // Ram matches reads and writes alike, and the break stays set after a hit, so the accesses at 6
  // and 7 us are both reported.
  watch.set_break(BusMatch::Ram, 0x80);
  watch.on_bus(sim::from_us(6), BusOp::ReadRam, 0x80);
  watch.on_bus(sim::from_us(7), BusOp::WriteRam, 0x80);
  // Without this the write at 8 us would be a fourth hit.
  watch.clear_break();
  watch.on_bus(sim::from_us(8), BusOp::WriteRam, 0x80);
  EXPECT_EQ(hits, (std::vector<std::string>{"bus break: W REG 0x2C00 at 5000 ns",
                                            "bus break: R RAM 0x0080 at 6000 ns",
                                            "bus break: W RAM 0x0080 at 7000 ns"}));
}

} // namespace
