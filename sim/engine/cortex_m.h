// The emulated ARMv7-M core of a chip image: Unicorn's Cortex-M3 or Cortex-M4 with its
// memories and I/O windows, register and memory access, runs and single steps. It knows
// nothing of time or exceptions: a listener sees every block before it runs, the
// exception returns and the faults, and does the rest.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

struct uc_struct;

namespace sim {

enum class CoreModel : std::uint8_t
{
  CortexM3,  // no floating point unit: any coprocessor instruction is undefined
  CortexM4F, // single-precision floating point unit
};

// A window of I/O registers. Never lets a C++ exception leave (the caller is C code).
class IoHandler
{
public:
  virtual std::uint32_t io_read(std::uint32_t address, unsigned size) = 0;
  virtual void io_write(std::uint32_t address, unsigned size, std::uint32_t value) = 0;

protected:
  ~IoHandler() = default;
};

// Sees the core run. Never lets a C++ exception leave either.
class CoreListener
{
public:
  // Before each block of instructions runs; CortexM::stop() here stops before it.
  virtual void on_block(std::uint32_t address, std::uint32_t size) = 0;
  // A branch to an EXC_RETURN value in handler mode: the listener pops the frame and sets
  // the PC (or stops).
  virtual void on_exception_return(std::uint32_t exc_return) = 0;
  // The debugger's watchpoints (add_watch): a data access in a watched range.
  virtual void on_watch(std::uint32_t, bool) {}
  // Before an instruction add_check covers runs (`every`: by the hook on every one); true
  // stops the core before it.
  virtual bool on_check(std::uint32_t, bool) { return false; }
  // A store to memory mapped read-only, before the memory takes it.
  virtual void on_protected_write(std::uint32_t, unsigned, std::uint32_t) {}

protected:
  ~CoreListener() = default;
};

enum class CoreReg : std::uint8_t
{
  R0,
  R1,
  R2,
  R3,
  R4,
  R5,
  R6,
  R7,
  R8,
  R9,
  R10,
  R11,
  R12,
  SP,
  LR,
  PC,
  XPSR,
  MSP,
  PSP,
  PRIMASK,
  BASEPRI,
  FAULTMASK,
  CONTROL,
  FPSCR,
};

// Why a run ended.
struct CoreStop
{
  enum class Kind : std::uint8_t
  {
    Requested,     // stop() from a hook
    Undefined,     // an undefined instruction at `pc` (or a WFE or YIELD just before it)
    Unmapped,      // an access to nothing mapped, at `address`
    Supervisor,    // an SVC, `pc` after it
    Breakpoint,    // a BKPT at `pc`
    NoCoprocessor, // a coprocessor instruction at `pc` the core has no unit for
    Unaligned,     // an unaligned access at `pc` the instruction does not allow
    Error,         // anything else Unicorn reports
  };
  Kind kind = Kind::Requested;
  std::uint32_t pc = 0;
  std::uint32_t address = 0;
  bool write = false;
  bool fetch = false;
  int error = 0;
  const char *what = ""; // Error: what the emulator reported, in words
};

class CortexM
{
public:
  CortexM(CoreModel model, CoreListener &listener);
  ~CortexM();
  CortexM(const CortexM &) = delete;
  CortexM &operator=(const CortexM &) = delete;

  CoreModel model() const { return model_; }

  // Plain memory backed by `memory` (page-aligned base and size), and I/O windows.
  // A memory that is not `writable` (the flash) passes each store to on_protected_write,
  // then takes it; the listener puts right what the chip would have done with it.
  void map_memory(std::uint32_t base, std::span<std::uint8_t> memory, bool writable = true);
  void map_io(std::uint32_t base, std::uint32_t size, IoHandler &handler);

  std::uint32_t reg(CoreReg r) const;
  void set_reg(CoreReg r, std::uint32_t value);
  float sreg(int n) const; // S0..S31
  std::uint32_t sreg_bits(int n) const;
  void set_sreg_bits(int n, std::uint32_t bits);
  // The registers idle skip compares: R0..R12, SP, LR and the flags.
  static constexpr int kStateRegs = 16;
  void read_state(std::uint32_t (&out)[kStateRegs]) const;

  // Through the core's view of memory, I/O windows included; false where nothing is mapped.
  bool read_memory(std::uint32_t address, std::span<std::uint8_t> out) const;
  bool write_memory(std::uint32_t address, std::span<const std::uint8_t> bytes);
  std::uint32_t read_word(std::uint32_t address) const;
  void write_word(std::uint32_t address, std::uint32_t value);

  // Runs from the PC until stop(), a fault, or the PC reaching `until` (1: never);
  // `instructions` = 0 for no count (a count makes Unicorn hook every instruction).
  CoreStop run(std::uint32_t until = 1, std::uint64_t instructions = 0);
  // Requests the end of the current run at the next block (from the listener).
  void stop();
  // Forgets translated code (after a write to memory that held code).
  void flush_code();
  void flush_code(std::uint32_t begin, std::uint32_t end); // [begin, end) only

  // The debugger's watchpoints: on_watch on a data access to [begin, end]. Returns a
  // handle for remove_hook.
  std::size_t add_watch(std::uint32_t begin, std::uint32_t end, bool reads, bool writes);
  void remove_hook(std::size_t hook);
  // on_check before each instruction in [begin, end] (begin > end: every instruction);
  // the code translated before does not have it (flush_code).
  std::size_t add_check(std::uint32_t begin, std::uint32_t end);
  void remove_check(std::size_t hook);
  // A stop from a data hook takes effect at once only when instructions are counted.
  bool watching() const { return !watch_hooks_.empty(); }
  // Calls out of the emulator into the listener and the I/O windows (the simulator's code)
  // so far, and whether the core's thread is in one: asked from another thread
  // (CoreWatchdog).
  std::uint64_t hook_calls() const { return hook_calls_.load(std::memory_order_relaxed); }
  bool in_hook() const { return hook_depth_.load(std::memory_order_relaxed) != 0; }

private:
  struct IoWindow
  {
    CortexM *core;
    IoHandler *handler;
    std::uint32_t base;
  };
  static void block_hook(uc_struct *uc, std::uint64_t address, std::uint32_t size, void *self);
  static void interrupt_hook(uc_struct *uc, std::uint32_t intno, void *self);
  static void check_hook(uc_struct *uc, std::uint64_t address, std::uint32_t size, void *self);
  static void check_every_hook(uc_struct *uc, std::uint64_t address, std::uint32_t size, void *self);
  static void watch_hook(uc_struct *uc, int type, std::uint64_t address, int size, std::int64_t value,
                         void *self);
  static bool protected_hook(uc_struct *uc, int type, std::uint64_t address, int size, std::int64_t value,
                             void *self);
  static bool unmapped_hook(uc_struct *uc, int type, std::uint64_t address, int size, std::int64_t value,
                            void *self);
  static std::uint64_t io_read(uc_struct *uc, std::uint64_t offset, unsigned size, void *window);
  static void io_write(uc_struct *uc, std::uint64_t offset, unsigned size, std::uint64_t value, void *window);

  CoreModel model_;
  CoreListener &listener_;
  uc_struct *uc_ = nullptr;
  std::vector<std::unique_ptr<IoWindow>> windows_;
  std::vector<std::size_t> watch_hooks_;
  CoreStop fault_{};
  bool unmapped_ = false;
  std::atomic<int> hook_depth_{0}; // both written by the core's thread only
  std::atomic<std::uint64_t> hook_calls_{0};
  class InHook;
  class AsPrivileged;
};

} // namespace sim
