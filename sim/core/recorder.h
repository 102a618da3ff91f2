// Keeps everything the hardware sees, for tests: bus accesses, pin changes, console bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bus.h"

namespace sim {

struct BusAccess
{
  Time t;
  BusOp op;
  std::uint16_t value;
  // The time is left out, so two recordings compare equal when the same accesses happen in the
  // same order, whatever their timing.
  bool operator==(const BusAccess &o) const { return op == o.op && value == o.value; }
};

struct PinChange
{
  Time t;
  char port;
  int pin;
  bool level;
};

struct SerialByte
{
  Time t;
  int usart;
  std::uint8_t byte;
};

// Entries stay in order of arrival within each list. repeat_count is not overridden and so gives
// nullptr, which makes the bus report every repeated data store; each one gets its own entry.
class Recorder final : public BoardObserver
{
public:
  void on_bus(Time t, BusOp op, std::uint16_t value) override { bus.push_back({t, op, value}); }
  void on_pin(Time t, char port, int pin, bool level) override { pins.push_back({t, port, pin, level}); }
  void on_uart(Time t, int usart, std::uint8_t byte) override { serial.push_back({t, usart, byte}); }
  void clear()
  {
    bus.clear();
    pins.clear();
    serial.clear();
  }

  std::vector<BusAccess> bus;
  std::vector<PinChange> pins;
  std::vector<SerialByte> serial;
};

} // namespace sim
