// The peripheral registers of one microcontroller family as the core sees them on its
// buses: each block a small model declared as data (register names, offsets, reset
// values, writable bits, side effects), on top of the shared microcontroller state in
// sim::Mcu, so that the register-level and the API-level microcontroller drive the same
// pins, bus, clocks and serial ports. The core's private block (SysTick, NVIC, SCB) and the
// FSMC data window are not here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sim/core/virtual_clock.h"

namespace sim {
class Mcu;
}

namespace sim::regs {

struct Range
{
  std::uint32_t base;
  std::uint32_t size;
};

// Sees every access to a peripheral register (for --trace-regs).
class RegisterObserver
{
public:
  virtual void on_register(Time t, bool write, std::string_view name, std::uint32_t value) = 0;

protected:
  ~RegisterObserver() = default;
};

class RegisterSpace
{
public:
  explicit RegisterSpace(Mcu &mcu); // the family is the microcontroller's
  ~RegisterSpace();
  RegisterSpace(const RegisterSpace &) = delete;
  RegisterSpace &operator=(const RegisterSpace &) = delete;

  // The address ranges of the family's peripheral blocks, for the core's memory map.
  std::span<const Range> ranges() const;

  // Accesses by the core (size 1, 2 or 4 bytes). The virtual clock is current when called;
  // `pc` only names the place in reports. A block whose clock is off reads 0 and ignores
  // writes; a narrower store changes only its bytes of the register.
  std::uint32_t read(std::uint32_t address, unsigned size, std::uint32_t pc);
  void write(std::uint32_t address, unsigned size, std::uint32_t value, std::uint32_t pc);
  // A read without side effects (debugger, tests).
  std::uint32_t peek(std::uint32_t address, unsigned size) const;

  // "RCC.CR", or empty when no model declares a register there.
  std::string_view name(std::uint32_t address) const;

  // Idle skip: the earliest virtual time at which a read of `address` may return another
  // value with no other access in between; the present time when that is not known (an
  // input register, an address no model declares); kNever when only an access changes it.
  Time next_change(std::uint32_t address) const;

  // Registers back at their reset values (power-on and system reset). The state they share
  // with sim::Mcu (clock tree, pins, FSMC words, timer, ports) is reset by Mcu::reset().
  void reset();
  // Power-on: also the backup domain and the reset flags.
  void power_on();

  // The registers of the blocks that are only present, with their accesses so far:
  // "SPI2.CR1 written 3 times, read once, not modelled" (counted across resets).
  std::vector<std::string> unmodelled_accesses() const;

  // Accesses no model implements: counted, the first few kept as
  // "read 0x40021054 at pc 0x08001234 (HAL_RCC_OscConfig)".
  std::uint64_t unknown_count() const;
  const std::vector<std::string> &unknown_examples() const;
  // Names the function at a pc for those reports (the engine gives it from the ELF).
  void set_symbolizer(std::function<std::string(std::uint32_t pc)> symbolizer);

  void set_observer(RegisterObserver *observer);

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace sim::regs
