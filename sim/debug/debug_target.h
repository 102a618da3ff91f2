// What the debugger's remote stub needs of a stopped core on the board: its registers,
// memory as the core's buses see it, breakpoints and watchpoints, and the simulator's own
// views (virtual time, the glass, the last bus accesses). Running and stepping stay with
// the core's run loop, which asks a DebugSession (debug_session.h) at each stop.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace sim::debug {

enum class CoreModel : std::uint8_t
{
  CortexM3, // no floating point
  CortexM4, // single-precision FPU: s0-s31 (as d0-d15) and FPSCR
};

enum class WatchKind : std::uint8_t
{
  Write,
  Read,
  Access,
};

enum class BusMatch : std::uint8_t
{
  Reg, // a store with register select low (a command or register address)
  Ram, // a store or load with register select high (a parameter, a pixel)
};

struct BusAccess
{
  std::uint64_t time_ns;
  bool write;
  bool reg; // register select low
  std::uint16_t value;
};

// One region of the memory map the debugger is given: where breakpoints must be the
// hardware's (flash) and how flash is erased and programmed (in blocks of `block` bytes).
struct MemoryRegion
{
  enum class Kind : std::uint8_t
  {
    Ram,
    Rom,
    Flash,
  };
  Kind kind;
  std::uint32_t start, length;
  std::uint32_t block = 0; // flash: its erase block
};

struct StopEvent
{
  enum class Kind : std::uint8_t
  {
    Step,        // a single step completed
    Breakpoint,  // the pc reached a breakpoint
    Watchpoint,  // a data access hit a watchpoint; `address` is the accessed address
    BusBreak,    // a panel-bus access matched `monitor break-bus`; `message` says which
    Interrupted, // the debugger asked the core to stop
    Halted,      // the core can make no more progress (a fault handler, a wait for nothing)
  };
  Kind kind = Kind::Step;
  WatchKind watch = WatchKind::Write;
  std::uint32_t address = 0;
  std::string message;

  static StopEvent of(Kind kind, std::string message = {})
  {
    StopEvent e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
  }
  static StopEvent watchpoint(WatchKind watch, std::uint32_t address)
  {
    StopEvent e = of(Kind::Watchpoint);
    e.watch = watch;
    e.address = address;
    return e;
  }
};

class DebugTarget
{
public:
  virtual CoreModel core() const = 0;

  // Register `regno` (the numbering of target_description.h) into `out` (little-endian bytes of
  // the register's size); false when the register does not exist on this core.
  virtual bool read_register(int regno, std::span<std::uint8_t> out) = 0;
  virtual bool write_register(int regno, std::span<const std::uint8_t> value) = 0;

  // Memory as the core's buses see it. A read of a peripheral register goes through its
  // model without side effects. Returns how many bytes from `address` were done (fewer
  // when the range runs into unmapped space).
  virtual std::size_t read_memory(std::uint32_t address, std::span<std::uint8_t> out) = 0;
  virtual std::size_t write_memory(std::uint32_t address, std::span<const std::uint8_t> data) = 0;

  // Breakpoints at an instruction address; watchpoints over [address, address + length).
  // False when the target cannot set one.
  virtual bool set_breakpoint(std::uint32_t address, bool on) = 0;
  virtual bool set_watchpoint(WatchKind kind, std::uint32_t address, std::uint32_t length, bool on) = 0;
  // The next panel-bus access of that kind and value stops the core; clear() removes it.
  virtual void set_bus_break(BusMatch match, std::uint16_t value) = 0;
  virtual void clear_bus_break() = 0;
  // Every breakpoint, watchpoint and bus break gone (a debugger that left without).
  virtual void clear_all_breaks() = 0;

  // The memory map; empty: none is served.
  virtual std::vector<MemoryRegion> memory_map() const { return {}; }
  // The debugger's flash programming (`load`): erase whole blocks, program erased bytes,
  // then done (the core sees the new contents from there). An empty string when it went
  // well, else one line saying why not.
  virtual std::string erase_flash(std::uint32_t, std::uint32_t) { return "no flash"; }
  virtual std::string program_flash(std::uint32_t, std::span<const std::uint8_t>) { return "no flash"; }
  virtual void flash_done() {}

  // A system reset of the microcontroller; the core stops at the reset entry.
  virtual void reset() = 0;
  virtual std::uint64_t now_ns() const = 0;
  // The glass as it is now into the output directory under `name`; returns the file
  // written, or throws std::runtime_error with one line saying why not.
  virtual std::string picture(const std::string &name) = 0;
  // The most recent panel-bus accesses, oldest first.
  virtual std::vector<BusAccess> last_bus_accesses(std::size_t count) const = 0;

protected:
  ~DebugTarget() = default;
};

} // namespace sim::debug
