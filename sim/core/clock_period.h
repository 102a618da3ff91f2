// Clock rates and periods, exact at every setting the chips allow.
//
// A rate is a fraction of hertz (a PLL's input divided by M need not be whole); a period
// is the length of one cycle in reference ticks, also a fraction. The reference is chosen
// so that the clocks firmware commonly runs at have whole periods (den 1: one multiply);
// any other setting keeps the fraction, and the time of the n-th cycle is computed from
// n, never summed from rounded steps, so nothing drifts.
#pragma once

#include <cstdint>
#include <numeric>

#include "sim/core/virtual_clock.h"

namespace sim {

__extension__ typedef unsigned __int128 Wide;

// A clock's rate in hertz: num / den, reduced (0 / 1: stopped).
class Rate
{
public:
  constexpr Rate() = default;
  constexpr Rate(std::uint64_t hz) : num_(hz) {} // NOLINT: a whole number of hertz is a rate
  static constexpr Rate fraction(std::uint64_t num, std::uint64_t den)
  {
    Rate r;
    if (den == 0 || num == 0)
      return r;
    const std::uint64_t g = std::gcd(num, den);
    r.num_ = num / g;
    r.den_ = den / g;
    return r;
  }
  constexpr Rate operator/(std::uint64_t divisor) const { return fraction(num_, den_ * divisor); }
  constexpr Rate operator*(std::uint64_t factor) const { return fraction(num_ * factor, den_); }
  constexpr bool operator==(const Rate &o) const { return num_ == o.num_ && den_ == o.den_; }
  constexpr bool operator!=(const Rate &o) const { return !(*this == o); }
  // Whole hertz, rounded down: for display and for the manuals' limits.
  constexpr std::uint32_t hz() const { return std::uint32_t(num_ / den_); }
  constexpr bool stopped() const { return num_ == 0; }
  constexpr std::uint64_t num() const { return num_; }
  constexpr std::uint64_t den() const { return den_; }

private:
  std::uint64_t num_ = 0, den_ = 1;
};

// One cycle of a clock in reference ticks: num / den, reduced (den 0: a stopped clock,
// whose cycles never end).
class Period
{
public:
  constexpr Period() = default;
  static constexpr Period of(Rate rate)
  {
    if (rate.stopped())
      return Period{};
    return reduced(Wide(kReferenceHz) * rate.den(), rate.num());
  }
  // A cycle of `cycles` of these as one (a prescaler, a reload, a frame of bits).
  constexpr Period operator*(std::uint64_t cycles) const
  {
    return den_ == 0 || cycles == 0 ? Period{} : reduced(Wide(num_) * cycles, den_);
  }
  constexpr bool operator==(const Period &o) const { return num_ == o.num_ && den_ == o.den_; }
  constexpr bool operator!=(const Period &o) const { return !(*this == o); }
  constexpr bool stopped() const { return den_ == 0; }
  constexpr bool whole() const { return den_ == 1; }
  constexpr std::uint64_t num() const { return num_; }
  constexpr std::uint64_t den() const { return den_; }

  // When `cycles` cycles have all elapsed: the first tick at or after their end (kNever for
  // a stopped clock or beyond the range of time).
  constexpr Time ticks(std::uint64_t cycles) const
  {
    if (den_ == 1)
      return cycles != 0 && num_ > kNever / cycles ? kNever : cycles * num_;
    if (den_ == 0)
      return cycles == 0 ? 0 : kNever;
    const Wide t = (Wide(cycles) * num_ + den_ - 1) / den_;
    return t >= kNever ? kNever : Time(t);
  }
  // How many whole cycles fit in `dt` ticks (none of a stopped clock).
  constexpr std::uint64_t cycles_in(Time dt) const
  {
    if (den_ == 1)
      return dt / num_;
    if (den_ == 0)
      return 0;
    return std::uint64_t(Wide(dt) * den_ / num_);
  }

private:
  static constexpr Period reduced(Wide num, Wide den)
  {
    Wide a = num, b = den;
    while (b != 0) {
      const Wide r = a % b;
      a = b;
      b = r;
    }
    num /= a;
    den /= a;
    // Beyond 64 bits only for periods of hours, far past any counter of the chips: the
    // fraction is then rounded to the nearest tick.
    while (num > ~std::uint64_t(0) || den > ~std::uint64_t(0)) {
      num >>= 1;
      den >>= 1;
    }
    Period p;
    p.num_ = std::uint64_t(num);
    p.den_ = den == 0 ? 1 : std::uint64_t(den);
    return p;
  }
  std::uint64_t num_ = 0, den_ = 0;
};

// Cycles of one clock charged call after call (the core's instructions, its bus cycles):
// the part of a tick each call leaves over is carried into the next, so any number of
// cycles costs their exact time to within one tick. Whole periods take one multiply.
class CycleCharge
{
public:
  // A new period; the carry starts afresh only when the period changes.
  void set(Period period)
  {
    if (period == period_)
      return;
    period_ = period;
    whole_ = period.stopped() ? 0 : period.num() / period.den();
    rem_ = period.stopped() ? 0 : period.num() % period.den();
    carry_ = 0;
  }
  const Period &period() const { return period_; }
  Time whole() const { return whole_; } // the whole ticks of a cycle
  Time operator()(std::uint64_t cycles)
  {
    const Time t = cycles * whole_;
    if (rem_ == 0) [[likely]]
      return t;
    return t + carried(cycles);
  }
  // What `cycles` would cost now, the carry left as it is.
  Time peek(std::uint64_t cycles) const
  {
    if (rem_ == 0)
      return cycles * whole_;
    return cycles * whole_ + Time((Wide(cycles) * rem_ + carry_) / period_.den());
  }
  // The most runs of `cycles` each whose charge from now stays below `dt` ticks.
  std::uint64_t runs_below(std::uint64_t cycles, Time dt) const
  {
    if (cycles == 0 || period_.stopped() || dt == 0)
      return 0;
    // Runs n with carry + n * cycles * num < dt * den.
    const Wide limit = Wide(dt) * period_.den() - carry_;
    const Wide run = Wide(cycles) * period_.num();
    return std::uint64_t((limit + run - 1) / run - 1);
  }

private:
  Time carried(std::uint64_t cycles)
  {
    const Wide sum = Wide(cycles) * rem_ + carry_;
    carry_ = std::uint64_t(sum % period_.den());
    return Time(sum / period_.den());
  }
  Period period_;
  Time whole_ = 0;
  std::uint64_t rem_ = 0, carry_ = 0;
};

} // namespace sim
