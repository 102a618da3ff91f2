// The limits the reference manuals and datasheets set on the clocks, checked as the
// firmware changes them: the system clock and the bus clocks at most their maximum, the
// flash wait states enough for HCLK, the PLL inside its input, VCO and output ranges, and
// no peripheral register accessed while the peripheral's clock is off. A chip outside
// these limits may run, or may not: the simulated one runs on and says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "sim/core/virtual_clock.h"

namespace sim {

class ClockTree;
enum class Family : std::uint8_t;

// A rule found broken: each rule once (a peripheral's clock once per peripheral), with
// what was found the first time.
struct BrokenRule
{
  struct Value
  {
    std::string name; // "hclk_hz", "latency", "register"
    std::variant<std::uint64_t, std::string> value;
  };
  std::string rule; // "flash-wait-states"
  std::string text; // "HCLK 72 MHz with 1 flash wait state, 2 needed (...)"
  std::vector<Value> values;
  Time first = 0;
};

class ClockRules
{
public:
  explicit ClockRules(Family family) : family_(family) {}

  // The clock tree as it now is; `scale1`: the F4's regulator at voltage scale 1 (VOS).
  void check(const ClockTree &rcc, bool scale1, Time now);
  // A register of a peripheral whose clock enable bit is off, read or written ("USART2.CR1").
  void unclocked_access(std::string_view reg, bool write, Time now);

  // The rules broken so far, in the order they were first broken (kept across resets).
  const std::vector<BrokenRule> &broken() const { return broken_; }
  // Told of each rule as it is first broken.
  std::function<void(const BrokenRule &)> on_broken;

  // The chip's limits, in hertz.
  std::uint32_t sysclk_max(bool scale1) const;
  std::uint32_t apb1_max() const;
  std::uint32_t apb2_max() const;
  // The flash wait states HCLK needs (F4: at a supply of 2.7 to 3.6 V).
  std::uint32_t wait_states_needed(std::uint32_t hclk_hz) const;

private:
  bool seen(std::string_view rule, std::string_view subject) const;
  void note(BrokenRule rule, std::string subject);
  void check_pll(const ClockTree &rcc, Time now);

  Family family_;
  std::vector<BrokenRule> broken_;
  std::vector<std::string> subjects_; // per entry of broken_: the peripheral, or empty
};

} // namespace sim
