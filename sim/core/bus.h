// The panel side of the 16-bit 8080-style bus, and what observers of the board see.
#pragma once

#include <cstddef>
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

// The common data store of a device with a memory behind its data port: consecutive words
// into the cells of one row. The device keeps its write cursor here; the bus puts a data
// store straight in while `room` is not zero and calls write_data otherwise (the row is
// done, no memory write is open), so both ways move the same cursor.
struct DataStream
{
  std::uint16_t *cells = nullptr;
  std::ptrdiff_t index = 0; // the cell the next word goes to
  std::ptrdiff_t step = 0;  // from one cell to the next along the row
  std::uint32_t room = 0;   // words the row still takes; 0: through write_data
  Time changed = 0;         // when a store last changed a cell

  void put(std::uint16_t word, Time now)
  {
    std::uint16_t &cell = cells[index];
    if (cell != word) {
      cell = word;
      changed = now;
    }
    index += step;
    --room;
  }
};

// Identical data stores that the bus counts for its observer instead of telling it of
// each (the trace folds them into one line anyway): the observer opens the count at the
// first store of a run, and takes it and closes it before it writes anything else.
struct RepeatCount
{
  static constexpr std::uint32_t kClosed = 0x10000; // no 16-bit word: nothing to count
  std::uint32_t value = kClosed;                    // the run's word
  std::uint32_t care = 0x1FFFF; // 0: every word counts (the bus's own, when nobody counts)
  std::uint64_t repeats = 0;    // stores of `value` since the first, not told

  void open(std::uint16_t word) { value = word, repeats = 0; }
  void close() { value = kClosed, repeats = 0; }
  // Nonzero unless `word` is one to count.
  std::uint32_t mismatch(std::uint16_t word) const { return (std::uint32_t(word) ^ value) & care; }
  bool counts(std::uint16_t word) const { return mismatch(word) == 0; }
};

// Sees what the hardware sees; attached only when recording or tracing, so that an
// unobserved run pays one pointer test per access.
class BoardObserver
{
public:
  virtual void on_bus(Time t, BusOp op, std::uint16_t value) = 0;
  virtual void on_pin(Time t, char port, int pin, bool level) = 0;
  virtual void on_uart(Time t, int usart, std::uint8_t byte) = 0;
  // Where the bus may count repeated data stores; nullptr: it tells of every store.
  virtual RepeatCount *repeat_count() { return nullptr; }

protected:
  ~BoardObserver() = default;
};

} // namespace sim
