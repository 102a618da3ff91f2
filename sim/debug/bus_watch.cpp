/*
 * Records bus accesses in a ring, forwards events to the next observer, if there is one, and
 * reports accesses that match the break. Pin and UART events are only forwarded.
 */
#include "sim/debug/bus_watch.h"

#include <algorithm>
#include <cstdio>

namespace sim::debug {

void BusWatch::on_bus(Time t, BusOp op, std::uint16_t value)
{
  const bool reg = op == BusOp::WriteReg;
  const bool write = op != BusOp::ReadRam;
  ring_[total_ % kKept] = BusAccess{to_ns(t), write, reg, value};
  ++total_;
  if (next_)
    next_->on_bus(t, op, value);
  // Tested after recording and forwarding, so on_break already finds this access in last(). A Ram
  // break matches loads as well as stores.
  if (break_ && break_->value == value && (break_->match == BusMatch::Reg) == reg && on_break) {
    char what[80];
    std::snprintf(what, sizeof what, "bus break: %s %s 0x%04X at %llu ns", write ? "W" : "R",
                  reg ? "REG" : "RAM", unsigned(value), (unsigned long long)to_ns(t));
    on_break(what);
  }
}

void BusWatch::on_pin(Time t, char port, int pin, bool level)
{
  if (next_)
    next_->on_pin(t, port, pin, level);
}

void BusWatch::on_uart(Time t, int usart, std::uint8_t byte)
{
  if (next_)
    next_->on_uart(t, usart, byte);
}

std::vector<BusAccess> BusWatch::last(std::size_t count) const
{
  const std::uint64_t n = std::min<std::uint64_t>({count, total_, kKept});
  std::vector<BusAccess> out;
  out.reserve(n);
  // total_ counts past the ring size: with 5000 seen and 10 wanted, i runs from 4990 to 4999,
  // slots 894 to 903.
  for (std::uint64_t i = total_ - n; i < total_; ++i)
    out.push_back(ring_[i % kKept]);
  return out;
}

void BusWatch::set_break(BusMatch match, std::uint16_t value) { break_ = Break{match, value}; }

} // namespace sim::debug
