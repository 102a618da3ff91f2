// The panel side of the 16-bit 8080-style bus, and what observers of the board see.
#pragma once

#include <cstdint>

#include "virtual_clock.h"

namespace sim {

enum class BusOp : std::uint8_t
{
  WriteReg, // store with register select low: a command or register address
  WriteRam, // store with register select high: a parameter or a pixel
  ReadRam,  // load with register select high
};

// A device on the bus: one entry per bus event, in program order.
class BusDevice
{
public:
  virtual void write_command(std::uint16_t word) = 0;
  virtual void write_data(std::uint16_t word) = 0;
  virtual std::uint16_t read_data() = 0;

protected:
  ~BusDevice() = default;
};

// Sees what the hardware sees; attached only when recording or tracing, so that an
// unobserved run pays one pointer test per access.
class BoardObserver
{
public:
  virtual void on_bus(Time t, BusOp op, std::uint16_t value) = 0;
  virtual void on_pin(Time t, char port, int pin, bool level) = 0;
  virtual void on_uart(Time t, int usart, std::uint8_t byte) = 0;

protected:
  ~BoardObserver() = default;
};

} // namespace sim
