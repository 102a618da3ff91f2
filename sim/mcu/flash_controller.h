// The programming side of the flash interface (the F103's FPEC, RM0008 and its flash
// programming manual; the F407's, RM0090): the lock and its two keys, page (F103, 2 KiB) or
// sector (F407, 16/64/128 KiB) and mass erase, half-word (F103) or x8/x16/x32 (F407)
// programming, each with its busy time, and the errors the chips report. It works on the
// main flash array the engine holds (none in the native build, where nothing programs).
#pragma once

#include <cstdint>
#include <functional>

#include "sim/core/virtual_clock.h"

namespace sim {

enum class Family : std::uint8_t;

class FlashController
{
public:
  FlashController(Family family, VirtualClock &clock) : family_(family), clock_(clock) {}
  void reset(); // a system reset: locked, idle, the flags clear

  // The array and who is told of a range it changed (the engine, for its translated code).
  // (No std::span here: the firmware's C++17 host build includes this.)
  void attach(std::uint8_t *array, std::uint32_t size,
              std::function<void(std::uint32_t, std::uint32_t)> changed)
  {
    array_ = array;
    size_ = size;
    changed_ = std::move(changed);
  }

  // The registers, as the FLASH block maps them.
  void key(std::uint32_t value); // KEYR
  std::uint32_t sr() const;
  void write_sr(std::uint32_t value); // the flags clear by writing one
  std::uint32_t cr() const;
  void write_cr(std::uint32_t value);
  void write_ar(std::uint32_t value) { ar_ = value; } // F103
  Time busy_until() const { return busy_until_; }
  bool locked() const { return locked_; }

  // A store of the core to the flash array at `offset`: what the array holds after it (the
  // programmed bytes, or the old ones), and whether the bus answers with an error.
  struct Store
  {
    std::uint32_t value;
    bool bus_error;
  };
  Store store(std::uint32_t offset, unsigned size, std::uint32_t value);
  // A wrong key: the interface stays locked until the next reset, and the bus errs.
  bool take_bus_error()
  {
    const bool e = bus_error_;
    bus_error_ = false;
    return e;
  }

private:
  bool f1() const;
  std::uint32_t old_value(std::uint32_t offset, unsigned size) const;
  void start(Time duration);
  void erase(std::uint32_t offset, std::uint32_t size);

  Family family_;
  VirtualClock &clock_;
  std::uint8_t *array_ = nullptr;
  std::uint32_t size_ = 0;
  std::function<void(std::uint32_t, std::uint32_t)> changed_;
  bool locked_ = true, key1_seen_ = false, dead_until_reset_ = false, bus_error_ = false;
  std::uint32_t cr_ = 0, ar_ = 0, flags_ = 0;
  Time busy_until_ = 0;
  bool erasing_ = false;
  bool eop_on_end_ = false; // EOP rises when the operation in progress ends
};

} // namespace sim
