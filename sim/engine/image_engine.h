// The image engine: a chip image (ELF) on the emulated core, its peripheral registers
// on the register-level models of the family, the panel window on the board's FSMC,
// and the core's own exceptions, time model and idle skip.
//
// Time: each block of instructions is charged when it starts, the cycles of its
// instructions by the cores' timing tables (instruction_timing.h) plus the flash wait
// states FLASH ACR sets while the prefetch buffer is off; a taken branch's refill with the
// block it leads to, a division's early termination when it runs; bus accesses add their
// FSMC time; exception entry and return 12 cycles each. Pending exceptions are taken, and
// clock events checked, at block boundaries.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core_watchdog.h"
#include "cortex_m.h"
#include "dwt.h"
#include "elf_image.h"
#include "instruction_timing.h"
#include "semihosting.h"
#include "system_control.h"
#include "thumb_access.h"
#include "sim/board/engine.h"
#include "sim/debug/debug_session.h"
#include "sim/mcu/regs/register_space.h"

namespace sim {

struct ImageStats
{
  std::uint64_t instructions = 0; // executed and skipped
  std::uint64_t skipped = 0;      // of those, in idle-skipped loop iterations
  std::uint64_t blocks = 0;
  std::uint64_t exceptions = 0;
};

class ImageEngine final : public Engine, private CoreListener
{
public:
  explicit ImageEngine(ElfImage image);
  ~ImageEngine() override;

  BoardKind board() const override { return image_.board(); }
  const char *name() const override { return "image"; }
  std::string image_file() const override { return image_.path(); }
  std::string build_id() const override { return image_.build_id(); }
  void attach(Mcu &mcu) override;
  void detach() override;
  void power_on() override;
  void system_reset() override;
  void run() override;

  const ElfImage &image() const { return image_; }
  CortexM &cpu() { return *cpu_; }
  regs::RegisterSpace &registers() { return *regs_; }
  SystemControl &system_control() { return *scs_; }
  const ImageStats &stats() const { return stats_; }
  // Off: every loop iteration is executed (for checking that skipping changes nothing).
  void set_idle_skip(bool on) { idle_skip_ = on; }
  // How soon a stop request or a core without progress is seen (after attach; for tests).
  void set_watchdog_timing(WatchdogTiming timing);
  // Every peripheral and core register access, with names (for --trace-regs).
  bool set_register_observer(regs::RegisterObserver *observer) override;
  std::vector<std::string> report() const override;
  void set_stop_source(std::function<Interruption()> source) override { stop_source_ = std::move(source); }

  // The debugger (--gdb, image_engine_debug.cpp): asked at power-on and at each stop;
  // nullptr: none. Stopping the core for it changes nothing of what the run does or when.
  void set_debugger(debug::DebugSession *session) { debug_ = session; }
  // The core stops at the next block boundary with `stop` (a bus break, from a callback).
  void request_debug_stop(debug::StopEvent stop);
  // Forgets the translated code and the block tables of [address, address + size) (after
  // the flash was programmed or erased, or the debugger wrote code).
  void invalidate_code(std::uint32_t address, std::uint32_t size);

  // Breakpoints, checked at each block: the core runs up to the address by a counted run.
  void set_debug_break(std::uint32_t address, bool on);
  // --semihosting: BKPT 0xAB is a call to the host (nullptr: a debug event, as without).
  void set_semihosting(Semihosting *semihosting) { semihosting_ = semihosting; }
  // The main flash as the debugger programs it; after a change, flash_changed() drops the
  // translated code and what was decoded of it.
  std::span<std::uint8_t> flash() { return flash_; }
  void flash_changed();

private:
  // Forgets every translated block and what was decoded or hooked for it.
  void forget_code();
  class PeripheralWindow;
  class PanelWindow;
  class CoreWindow;
  class DwtWindow;
  class MemoryMap;
  class DmaPort;
  struct BlockInfo
  {
    std::uint16_t instructions = 0; // 0: not decoded yet
    std::uint16_t cycles = 0;       // by the timing tables, wait states and refill aside
    std::uint8_t flags = 0;
    BlockExit exit = BlockExit::Straight;
    std::uint8_t refill = 0; // of its branch, when taken
  };
  // The branch that ended the block last charged: its refill is charged when the next
  // block shows where it went.
  struct PendingExit
  {
    std::uint32_t fallthrough = 0;
    BlockExit exit = BlockExit::Straight;
    std::uint8_t refill = 0;
  };
  static constexpr std::uint8_t kPure = 1;        // no store, no special instruction
  static constexpr std::uint8_t kCoprocessor = 2; // a floating-point or other coprocessor instruction
  static constexpr std::uint8_t kSelfLoop = 4;    // a branch to itself
  static constexpr std::uint8_t kNoFetch = 8;     // where the core cannot fetch instructions
  static constexpr std::uint8_t kSendEvent = 16;  // a SEV
  static constexpr std::uint8_t kChecked = 32;    // a division or a multiple access off the stack
  enum class Wait : std::uint8_t
  {
    None,
    Loop,      // a branch to itself: until an interrupt is taken
    Interrupt, // WFI: until one would be, PRIMASK aside
    Event,     // WFE: that, or the event register
  };
  struct Visit
  {
    std::uint32_t address = 0;
    bool pure = false;
    Time time = 0;
    std::uint64_t instructions = 0;
    std::uint64_t cycles = 0; // core cycles charged before the block
    std::uint64_t side_effects = 0;
  };

  void on_block(std::uint32_t address, std::uint32_t size) override;
  void stop_before(std::uint32_t address);
  void on_exception_return(std::uint32_t exc_return) override;
  void on_watch(std::uint32_t address, bool write) override;
  bool on_check(std::uint32_t pc, bool every) override;
  bool install_checks(std::uint32_t address, std::uint32_t size);
  static bool needs_check(std::uint16_t hw1, std::uint16_t hw2);
  void update_alignment_trap();
  // The MPU (image_engine_mpu.cpp).
  bool privileged() const;
  bool mpu_in_force(bool privileged);
  bool mpu_check(std::uint32_t pc);
  int stacking_fault(int exception, std::uint32_t return_pc, int level);
  void unstacking_fault(std::uint32_t exc_return);
  void on_protected_write(std::uint32_t address, unsigned size, std::uint32_t value) override;

  const BlockInfo &block_info(std::uint32_t address, std::uint32_t size);
  BlockInfo decode(std::uint32_t address, std::uint32_t size) const;
  std::uint16_t fetch16(std::uint32_t address) const;
  std::uint32_t first_coprocessor(std::uint32_t address, std::uint32_t size) const;
  void idle_check(std::uint32_t address);
  const Visit *previous_visit(std::uint32_t address) const;
  bool same_as_last_iteration(std::uint32_t address, const Visit &prev);
  Time next_read_change() const;
  void note_read(std::uint32_t address);
  void charge(Time t);
  void charge_cycles(std::uint64_t cycles);         // core cycles, through the core clock's carry
  std::uint32_t take_refill(std::uint32_t address); // of a branch taken to `address`, if one was
  std::uint32_t cycles_before(std::uint32_t begin, std::uint32_t pc) const;
  void update_instruction_time();
  void reset_core();
  bool take_exception();
  void enter(int exception, std::uint32_t return_pc);
  std::uint32_t handler(int exception, std::uint32_t return_pc);
  void fault(int exception, std::uint32_t cfsr, std::uint32_t address, std::uint32_t return_pc);
  void raise(int exception, std::uint32_t return_pc);
  void note_fault(int exception, std::uint32_t cfsr, std::uint32_t address, std::uint32_t return_pc);
  void undefined(std::uint32_t pc);
  void breakpoint(std::uint32_t pc);
  bool semihosting_call(std::uint32_t pc);
  void sleep(Wait kind);
  void run_coprocessor_block(std::uint32_t address);
  bool fetchable(std::uint32_t address) const;
  void fetch_fault(std::uint32_t pc);
  void data_bus_fault(const CoreStop &stop);
  std::uint32_t faulting_instruction(std::uint32_t from, std::uint32_t address, ThumbAccess &access);
  bool masked() const;
  [[noreturn]] void halt(std::uint32_t pc, const std::string &why);
  void keep_error();
  void note_unknown_core(const char *what, std::uint32_t address);
  CoreStop run_core(std::uint32_t until, std::uint64_t instructions);

  // The debugger's part of the run loop (image_engine_debug.cpp).
  std::uint64_t debug_count() const;
  bool debug_block(std::uint32_t address, std::uint32_t size);
  bool debug_after_run(const CoreStop &stop, bool pending);
  void debug_start();
  void debug_report();
  void debug_resume(debug::DebugSession::Resume next);
  void debug_halted(const std::string &why);
  void debug_reset();

  ElfImage image_;
  CoreModel model_;
  Mcu *mcu_ = nullptr;
  std::vector<std::uint8_t> flash_, sram_, ccm_;
  std::unique_ptr<CortexM> cpu_;
  std::unique_ptr<regs::RegisterSpace> regs_;
  std::unique_ptr<SystemControl> scs_;
  std::unique_ptr<PeripheralWindow> peripheral_window_;
  std::unique_ptr<PanelWindow> panel_window_;
  std::unique_ptr<CoreWindow> core_window_;
  std::unique_ptr<DwtWindow> dwt_window_;
  std::unique_ptr<MemoryMap> map_;
  std::unique_ptr<DmaPort> dma_port_;
  std::function<Interruption()> stop_source_;
  std::unique_ptr<CoreWatchdog> watchdog_;

  std::vector<BlockInfo> flash_blocks_; // by halfword of the flash
  // The flash controller's verdicts on the core's stores to the flash (what the array holds
  // after each), and the ranges it erased, applied when the run stops.
  struct FlashWrite
  {
    std::uint32_t offset, size, value;
  };
  std::vector<FlashWrite> flash_writes_;
  std::vector<FlashWrite> flash_changes_; // value unused
  void apply_flash_writes();
  std::unordered_map<std::uint32_t, BlockInfo> other_blocks_;

  std::uint32_t wait_cycles_ = 0; // an instruction fetch's flash wait states
  std::uint64_t cycles_ = 0;      // core cycles charged since power-on
  PendingExit exit_;
  std::uint32_t block_cycles_ = 0; // charged for the block now running
  // The write buffer: the cycles of the last FSMC store's bus cycle, charged when it was
  // made, that the core's next cycles run through. The next FSMC access waits for its end.
  std::uint32_t bus_overlap_ = 0;

  // The core's cycles since power-on, as the DWT counts them (image_engine_dwt.cpp): from
  // virtual time, at the period of the core clock, rebased when it changes.
  Dwt dwt_;
  Time cycle_origin_ = 0;
  std::uint64_t cycle_base_ = 0;
  Period cycle_period_;
  std::uint64_t access_block_ = 0; // the block of the last access placed in it
  std::uint32_t access_after_ = 0; // and where the search for the next one starts
  void restart_cycle_clock();
  void sync_cycle_clock();
  std::uint64_t cycles_at(Time t) const;
  // The cycle at which the instruction of the running block that accesses `address`
  // starts, and that instruction (the block's start when it is not found).
  std::uint64_t cycle_of_access(std::uint32_t address, std::uint32_t &pc);
  bool clocks_dirty_ = true;
  std::uint32_t block_pc_ = 0;
  bool stop_pending_ = false;
  std::exception_ptr error_;
  bool bus_fault_ = false;
  std::uint32_t coprocessor_block_ = 0;
  bool coprocessor_stop_ = false;
  Wait wait_ = Wait::None;
  bool event_ = false; // the event register WFE waits on
  // The checks Unicorn does not make (alignment of multiple and dual accesses, CCR's
  // DIV_0_TRP and UNALIGN_TRP): a hook before each instruction that may fault so.
  std::set<std::uint32_t> checked_blocks_, checked_;
  std::size_t alignment_hook_ = 0; // on every instruction while UNALIGN_TRP is set
  bool alignment_hooked_ = false;
  std::uint32_t check_fault_ = 0, check_pc_ = 0;
  struct MpuFault
  {
    std::uint32_t cfsr = 0, address = 0, pc = 0;
  };
  MpuFault mpu_fault_;                        // an access the MPU denied, the core stopped before it
  bool faultmask_ = false;                    // as last read while privileged
  bool exclusive_open_ = false;               // an LDREX since the monitor was last cleared
  std::uint32_t failed_store_ = kNoAddress;   // a STREX to fail
  std::uint32_t stopped_before_ = kNoAddress; // the block a stop came before
  std::uint32_t coprocessor_allowed_ = 0;
  std::uint32_t halt_pc_ = 0;
  bool halted_ = false;
  std::string halt_why_;
  std::vector<std::string> faults_; // the first few, described
  std::uint64_t core_unknown_ = 0;  // accesses to the private block's unmodelled offsets
  std::vector<std::string> core_unknown_examples_;

  // Idle skip.
  bool idle_skip_ = true;
  std::array<Visit, 8> ring_{};
  unsigned ring_pos_ = 0;
  std::uint64_t side_effects_ = 0; // I/O stores, panel accesses, exceptions
  std::uint32_t snap_address_ = 0;
  Time snap_time_ = kNever;
  std::uint32_t snap_regs_[CortexM::kStateRegs]{};
  std::array<std::uint32_t, 4> reads_{};
  unsigned read_count_ = 0;
  bool reads_overflow_ = false;
  unsigned backoff_ = 0, backoff_left_ = 0;

  ImageStats stats_;

  // The debugger. A stop inside a block leaves the rest of it charged already ("prepaid"):
  // the run resumes there without charging it again or taking exceptions before its end,
  // as the run without stops does.
  static constexpr std::uint32_t kNoAddress = 1; // never an instruction's address
  debug::DebugSession *debug_ = nullptr;
  bool debug_started_ = false;
  bool debug_step_ = false;
  std::optional<debug::StopEvent> debug_stop_;
  std::uint32_t skip_break_ = kNoAddress; // the instruction resumed from
  std::uint32_t resume_pc_ = kNoAddress, prepaid_end_ = 0;
  std::uint32_t charged_begin_ = 0, charged_end_ = 0; // the block last charged, while it runs
  std::uint32_t debug_blocks_ = 0;
  std::chrono::steady_clock::time_point debug_looked_{}; // the last look for Ctrl-C
  std::set<std::uint32_t> debug_breaks_;
  Semihosting *semihosting_ = nullptr;
  std::uint32_t run_to_ = kNoAddress; // a breakpoint inside the next block
  std::uint64_t run_to_count_ = 0;    // instructions up to it
};

} // namespace sim
