// Several observers of the board at once: each source is handed nothing, the one
// observer, or the set, by the kinds each observer asked for; events reach them in the
// order they were added.
#include <gtest/gtest.h>

#include <string>

#include "sim/core/observer_set.h"

namespace {

using sim::ObserverSet;

class Log final : public sim::BoardObserver
{
public:
  Log(std::string name, std::string &out) : name_(std::move(name)), out_(out) {}
  void on_bus(sim::Time, sim::BusOp, std::uint16_t v) override
  {
    out_ += name_ + ":bus" + std::to_string(v) + " ";
  }
  void on_pin(sim::Time, char port, int pin, bool) override
  {
    out_ += name_ + ":P" + port + std::to_string(pin) + " ";
  }
  void on_uart(sim::Time, int, std::uint8_t b) override { out_ += name_ + ":'" + char(b) + "' "; }

private:
  std::string name_;
  std::string &out_;
};

TEST(ObserverSet, SourcesGetNothingTheOneObserverOrTheSet)
{
  std::string out;
  Log trace("trace", out), wave("wave", out);
  ObserverSet set;
  EXPECT_EQ(set.for_kind(ObserverSet::kBus), nullptr);

  set.add(trace);
  set.add(wave, ObserverSet::kPins | ObserverSet::kUart);
  EXPECT_EQ(set.for_kind(ObserverSet::kBus), &trace); // straight to it: no fan-out on the bus
  ASSERT_EQ(set.for_kind(ObserverSet::kPins), &set);
  ASSERT_EQ(set.for_kind(ObserverSet::kUart), &set);
  set.on_pin(1, 'B', 13, true);
  set.on_uart(2, 1, 'i');
  EXPECT_EQ(out, "trace:PB13 wave:PB13 trace:'i' wave:'i' ");

  set.add(wave, ObserverSet::kBus); // asking again changes what it gets
  out.clear();
  ASSERT_EQ(set.for_kind(ObserverSet::kBus), &set);
  set.on_bus(3, sim::BusOp::WriteRam, 7);
  EXPECT_EQ(out, "trace:bus7 wave:bus7 ");
  EXPECT_EQ(set.for_kind(ObserverSet::kUart), &trace);

  set.remove(trace);
  EXPECT_EQ(set.for_kind(ObserverSet::kBus), &wave);
  EXPECT_EQ(set.for_kind(ObserverSet::kUart), nullptr);
  set.clear();
  EXPECT_TRUE(set.empty());
  EXPECT_EQ(set.for_kind(ObserverSet::kBus), nullptr);
}

} // namespace
