/*
 * Runs a firmware image on an emulated Cortex-M core joined to the simulated microcontroller.
 * attach() builds and maps the core's memories and register windows, power_on() fills the memories
 * and ends in system_reset(), and that ends in reset_core(), which run() also calls before its
 * loop. Callbacks that fire while the core executes leave flags, queues and a stop request; run()
 * acts on them once the core has stopped, then starts it again. The order of the tests in that
 * loop decides which event is handled first.
 */
#include "image_engine_dma.h"
#include "image_engine_dwt.h"
#include "image_engine_internal.h"
#include "image_engine_map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "sim/core/run_control.h"

namespace sim {
using namespace image_layout;

// ---- set-up -----------------------------------------------------------------------------

ImageEngine::ImageEngine(ElfImage image)
    : image_(std::move(image)),
      model_(image_.board() == BoardKind::F103 ? CoreModel::CortexM3 : CoreModel::CortexM4F),
      flash_(ChipMemory::kFlashSize, 0xFF), sram_(chip_memory(image_.board()).sram_size),
      flash_blocks_(ChipMemory::kFlashSize / 2)
{
  // An empty ccm_ stands for a chip without this memory: attach() then maps none, and the address
  // test in power_on() matches nothing.
  if (model_ == CoreModel::CortexM4F)
    ccm_.resize(kCcmSize);
}

ImageEngine::~ImageEngine() = default;

// Must come before power_on() and run(), which use the objects made here. The windows are created
// before they are mapped because the map takes references to them.
void ImageEngine::attach(Mcu &mcu)
{
  mcu_ = &mcu;
  cpu_ = std::make_unique<CortexM>(model_, static_cast<CoreListener &>(*this));
  regs_ = std::make_unique<regs::RegisterSpace>(mcu);
  regs_->set_symbolizer([this](std::uint32_t pc) { return image_.symbolize(pc); });
  scs_ = std::make_unique<SystemControl>(mcu, model_);
  peripheral_window_ = std::make_unique<PeripheralWindow>(*this);
  panel_window_ = std::make_unique<PanelWindow>(*this);
  core_window_ = std::make_unique<CoreWindow>(*this);
  dwt_window_ = std::make_unique<DwtWindow>(*this);

  // The flash takes stores only through its controller (on_protected_write).
  cpu_->map_memory(kFlashBase, flash_, false);
  // The same buffer as at the flash base, so data agree at both addresses. Translated code is held
  // per address, which is why invalidate_code() flushes both.
  cpu_->map_memory(0, flash_, false); // booting from the main flash: its alias at address 0
  cpu_->map_memory(kSramBase, sram_);
  if (!ccm_.empty())
    cpu_->map_memory(kCcmBase, ccm_);
  cpu_->map_io(kPanelBase, kPanelSize, *panel_window_);
  cpu_->map_io(SystemControl::kBase, SystemControl::kSize, *core_window_);
  cpu_->map_io(Dwt::kBase, Dwt::kSize, *dwt_window_);
  // The peripheral blocks, widened to whole pages of the core's map and merged.
  std::vector<regs::Range> pages;
  // Looks only at the last page range when merging, so the ranges must come in ascending order. If
  // pages were 0x1000 bytes, blocks of 0x400 at 0x40000000 and 0x40000400 would both widen to the
  // same page and be mapped once.
  for (const regs::Range &r : regs_->ranges()) {
    const std::uint32_t begin = r.base & ~(kIoPage - 1),
                        end = (r.base + r.size + kIoPage - 1) & ~(kIoPage - 1);
    if (!pages.empty() && begin <= pages.back().base + pages.back().size)
      pages.back().size = std::max(pages.back().base + pages.back().size, end) - pages.back().base;
    else
      pages.push_back({begin, end - begin});
  }
  for (const regs::Range &p : pages)
    cpu_->map_io(p.base, p.size, *peripheral_window_);
  map_ = std::make_unique<MemoryMap>(*this);
  map_->map(*cpu_);
  dma_port_ = std::make_unique<DmaPort>(*this);
  mcu.master_bus = dma_port_.get();

  // Creates the first watchdog with the default timing; run_core() dereferences it without a test.
  set_watchdog_timing({});

  mcu.flash.attach(flash_.data(), std::uint32_t(flash_.size()),
                   [this](std::uint32_t offset, std::uint32_t size) {
                     // Only the range counts here: apply_flash_writes() drops the code translated
                     // from it and does not use the value, hence the 0.
                     flash_changes_.push_back({offset, size, 0});
                     stop_pending_ = true;
                   });
  mcu.fsmc.bus_fault = [this] {
    // Only noted while the core executes; run() raises the bus fault after the stop.
    bus_fault_ = true;
    stop_pending_ = true;
  };
}

// The old watchdog is destroyed first, because the assignment alone would build the new one while
// the old still existed. Its hooks look up stop_source_ and cpu_ when called, so stop_source_ may
// be set later or not at all.
void ImageEngine::set_watchdog_timing(WatchdogTiming timing)
{
  watchdog_.reset();
  watchdog_ = std::make_unique<CoreWatchdog>(
      CoreWatchdog::Hooks{[this] { return stop_source_ ? stop_source_() : Interruption::None; },
                          [this] { cpu_->stop(); }, [this] { return cpu_->hook_calls(); },
                          [this] { return cpu_->in_hook(); }},
      timing);
}

// The watchdog goes first, as its hooks reach into the core. The microcontroller's pointers and
// callbacks into this engine are then cleared so that none is left dangling. A second call finds
// mcu_ null and does nothing more, and regs_ is kept, so report() can still read its counts.
void ImageEngine::detach()
{
  watchdog_.reset();
  if (mcu_) {
    mcu_->fsmc.bus_fault = nullptr;
    mcu_->master_bus = nullptr;
    mcu_->flash.attach(nullptr, 0, nullptr);
    scs_.reset();
  }
  mcu_ = nullptr;
}

// Peripheral registers and the core's own are kept by two objects, and both must be told. Needs
// attach() to have run.
bool ImageEngine::set_register_observer(regs::RegisterObserver *observer)
{
  regs_->set_observer(observer);
  scs_->set_observer(observer);
  return true;
}

void ImageEngine::power_on()
{
  // The programmer's view: flash erased then written with the load segments; the SRAM
  // comes up zero here (on the chip its contents are undefined).
  std::fill(flash_.begin(), flash_.end(), std::uint8_t{0xFF});
  std::fill(sram_.begin(), sram_.end(), std::uint8_t{0});
  std::fill(ccm_.begin(), ccm_.end(), std::uint8_t{0});
  for (const LoadSegment &s : image_.segments()) { // in order, as ElfImage checked them
    // The start address is enough to choose the memory, because ElfImage::load() refused segments
    // that do not lie whole within one. What is in neither the flash nor the CCM must therefore be
    // SRAM.
    if (s.address >= kFlashBase && s.address < kFlashBase + flash_.size())
      std::copy(s.bytes.begin(), s.bytes.end(), flash_.begin() + (s.address - kFlashBase));
    else if (s.address >= kCcmBase && s.address < kCcmBase + ccm_.size())
      std::copy(s.bytes.begin(), s.bytes.end(), ccm_.begin() + (s.address - kCcmBase));
    else
      std::copy(s.bytes.begin(), s.bytes.end(), sram_.begin() + (s.address - kSramBase));
  }
  // The memories were just rewritten behind the core's back, so any code translated from their
  // former contents is stale.
  forget_code();
  scs_->power_on_reset();
  dwt_.power_on();
  restart_cycle_clock();
  map_->power_on();
  regs_->power_on();
  // Comes last because reset_core() reads the stack pointer and the reset entry from the flash
  // filled above.
  system_reset();
}

void ImageEngine::system_reset()
{
  // The memories keep their contents; the core and the peripherals go back to reset.
  regs_->reset();
  scs_->reset();
  clocks_dirty_ = true;
  reset_core();
}

// Drops everything a previous run may have left pending, so that an old fault, wait or stop
// request is not acted on after the reset, then loads the core's registers.
void ImageEngine::reset_core()
{
  stop_pending_ = bus_fault_ = coprocessor_stop_ = halted_ = event_ = false;
  wait_ = Wait::None;
  exit_ = {};
  bus_overlap_ = 0;
  check_fault_ = 0;
  mpu_fault_ = {};
  faultmask_ = false;
  stopped_before_ = failed_store_ = kNoAddress;
  exclusive_open_ = false;
  error_ = nullptr;
  coprocessor_allowed_ = 0;
  snap_time_ = kNever;
  read_count_ = 0;
  ++side_effects_;
  debug_reset();
  std::uint32_t vectors[2];
  // Read from the flash as it is now, not from the image, so a vector table the firmware has
  // reprogrammed takes effect.
  std::memcpy(vectors, flash_.data(), sizeof vectors);
  for (int r = 0; r <= 12; ++r)
    cpu_->set_reg(CoreReg(r), 0);
  cpu_->set_reg(CoreReg::CONTROL, 0);
  cpu_->set_reg(CoreReg::PRIMASK, 0);
  cpu_->set_reg(CoreReg::FAULTMASK, 0);
  cpu_->set_reg(CoreReg::BASEPRI, 0);
  cpu_->set_reg(CoreReg::PSP, 0);
  // The low two bits of a Cortex-M stack pointer are always zero.
  cpu_->set_reg(CoreReg::MSP, vectors[0] & ~3U);
  cpu_->set_reg(CoreReg::LR, 0xFFFFFFFF);
  cpu_->set_reg(CoreReg::XPSR, kThumbBit);
  // Bit 0 of the reset vector is the Thumb flag, which is held in XPSR; the PC itself is even.
  cpu_->set_reg(CoreReg::PC, vectors[1] & ~1U);
}

std::vector<std::string> ImageEngine::report() const
{
  std::vector<std::string> lines;
  char line[160];
  auto s = [](std::uint64_t n) { return n == 1 ? "" : "s"; };
  std::snprintf(
      line, sizeof line,
      "%" PRIu64 " instruction%s (%" PRIu64 " of them in idle-skipped waits), %" PRIu64 " exception%s taken",
      stats_.instructions, s(stats_.instructions), stats_.skipped, stats_.exceptions, s(stats_.exceptions));
  lines.push_back(line);
  for (const std::string &f : faults_)
    lines.push_back("fault: " + f);
  if (regs_)
    for (const std::string &u : regs_->unmodelled_accesses())
      lines.push_back(u);
  // Adds the peripherals' unknown accesses to those counted by note_unknown_core(). The tests of
  // regs_ let a report be made before attach().
  const std::uint64_t unknown = (regs_ ? regs_->unknown_count() : 0) + core_unknown_;
  if (unknown != 0) {
    lines.push_back(std::to_string(unknown) + (unknown == 1 ? " access" : " accesses") +
                    " to registers no model implements, for example:");
    if (regs_)
      for (const std::string &e : regs_->unknown_examples())
        lines.push_back("  " + e);
    for (const std::string &e : core_unknown_examples_)
      lines.push_back("  " + e);
  }
  return lines;
}

// ---- the flash, programmed by the firmware --------------------------------------------

void ImageEngine::on_protected_write(std::uint32_t address, unsigned size, std::uint32_t value)
{
  // The flash is seen at its base and at 0, and both lead to one offset: 0x08004000 and 0x00004000
  // each give 0x4000.
  const std::uint32_t offset = address >= kFlashBase ? address - kFlashBase : address;
  if (offset + size > flash_.size())
    return;
  const FlashController::Store s = mcu_->flash.store(offset, size, value);
  // Queued, not written, since the core is still executing from this memory. The value is what the
  // flash controller answered with, which need not be the one the firmware stored.
  flash_writes_.push_back({offset, size, s.value});
  if (s.bus_error)
    bus_fault_ = true;
  ++side_effects_;
  stop_pending_ = true;
}

// Called between runs of the core, when translated code can be dropped. Stores still have to be
// put into the buffer here, while for the controller's own changes only the code is invalidated.
void ImageEngine::apply_flash_writes()
{
  for (const FlashWrite &w : flash_writes_) {
    // Lowest byte first: a halfword 0xBEEF puts 0xEF at the offset and 0xBE after it.
    for (std::uint32_t i = 0; i < w.size; ++i)
      flash_[w.offset + i] = std::uint8_t(w.value >> (8 * i));
    invalidate_code(kFlashBase + w.offset, w.size);
  }
  for (const FlashWrite &c : flash_changes_)
    invalidate_code(kFlashBase + c.offset, c.size);
  flash_writes_.clear();
  flash_changes_.clear();
}

void ImageEngine::forget_code()
{
  // Overwritten, not cleared, because the array has a fixed entry for each halfword of the flash
  // and is indexed by offset.
  std::fill(flash_blocks_.begin(), flash_blocks_.end(), BlockInfo{});
  other_blocks_.clear();
  checked_blocks_.clear(); // new code there may need checks of its own
  cpu_->flush_code();
}

void ImageEngine::invalidate_code(std::uint32_t address, std::uint32_t size)
{
  // A translated block lies within one 1 KiB page: the blocks that may hold the range
  // start at its first page.
  const std::uint32_t begin = address & ~0x3FFU, end = address + size;
  // For two bytes at 0x08000812 the range runs from 0x08000800 to 0x08000814, because a block that
  // starts earlier in the page may reach into them.
  cpu_->flush_code(begin, end);
  if (begin >= kFlashBase && begin - kFlashBase < flash_.size()) {
    const std::uint32_t first = begin - kFlashBase,
                        last = std::min<std::uint32_t>(end - kFlashBase, std::uint32_t(flash_.size()));
    cpu_->flush_code(first, last); // the alias at 0
    // One entry per halfword, with the end rounded up: offsets 0x800 to 0x814 reset entries 0x400
    // up to but not including 0x40A.
    std::fill(flash_blocks_.begin() + first / 2, flash_blocks_.begin() + (last + 1) / 2, BlockInfo{});
  }
  // Blocks elsewhere (the SRAM, the flash's alias at 0) are few: the range and its alias.
  const std::uint32_t alias = begin - kFlashBase, alias_end = end - kFlashBase;
  const auto hit = [&](std::uint32_t a) {
    return (a >= begin && a < end) || (begin >= kFlashBase && a >= alias && a < alias_end);
  };
  // Erasing invalidates the iterator, so the walk goes on from the one erase() returns.
  for (auto it = other_blocks_.begin(); it != other_blocks_.end();)
    it = hit(it->first) ? other_blocks_.erase(it) : std::next(it);
  std::erase_if(checked_blocks_, hit); // their new instructions get their own checks
}

// ---- running ----------------------------------------------------------------------------

// An offset of the core's private block that nothing here models: it reads 0 and drops
// writes, and is counted and named in the closing lines like the peripherals' unknown ones.
void ImageEngine::note_unknown_core(const char *what, std::uint32_t address)
{
  ++core_unknown_;
  // Every access is counted, but only the first four are described, which keeps the report short.
  if (core_unknown_examples_.size() >= 4)
    return;
  char line[96];
  std::snprintf(line, sizeof line, "%s 0x%08X at pc 0x%08X", what, unsigned(address), unsigned(block_pc_));
  core_unknown_examples_.push_back(line + std::string(" (") + image_.symbolize(block_pc_) + ")");
}

// To be called while an exception is being handled. The first one is kept, as later ones may only
// follow from it, and run() rethrows it once the core has stopped.
void ImageEngine::keep_error()
{
  if (!error_)
    error_ = std::current_exception();
  stop_pending_ = true;
}

// Only PRIMASK and FAULTMASK count here; a raised BASEPRI does not.
bool ImageEngine::masked() const
{
  return (cpu_->reg(CoreReg::PRIMASK) & 1U) || (cpu_->reg(CoreReg::FAULTMASK) & 1U);
}

// Names the function without an offset; when no function contains the PC, symbolize() supplies the
// hex address. The debugger is told before the exception unwinds the run.
void ImageEngine::halt(std::uint32_t pc, const std::string &why)
{
  std::string where(image_.function_at(pc));
  if (where.empty())
    where = image_.symbolize(pc);
  if (debug_)
    debug_halted("core halted in " + where + why);
  throw CoreHalted(where + why, masked());
}

// One run of the core, watched: a stop request from outside ends the run here, and a
// core that makes no progress in virtual time halts.
CoreStop ImageEngine::run_core(std::uint32_t until, std::uint64_t instructions)
{
  // Asked before the run as well as after it, so that a request made between two runs is honoured
  // without executing anything more.
  if (const Interruption why = watchdog_->interruption(); why != Interruption::None)
    throw Interrupted{why};
  const CoreStop stop = [&] {
    // Lives only as long as this lambda, so the watchdog covers time inside the core and not the
    // handling around it.
    const CoreWatchdog::Running watched(*watchdog_);
    return cpu_->run(until, instructions);
  }();
  if (const Interruption why = watchdog_->interruption(); why != Interruption::None)
    throw Interrupted{why};
  if (watchdog_->stalled()) {
    // Cleared before halt() throws, or the stall would still be set afterwards.
    watchdog_->clear();
    const std::uint32_t pc = cpu_->reg(CoreReg::PC);
    char why[96];
    std::snprintf(why, sizeof why, " (no progress at PC 0x%08X in a second of wall time)", pc);
    halt(pc, why);
  }
  return stop;
}

// Has no normal return: a halt, an outside interruption, a system reset request or a kept error
// leaves it as an exception. Inside the switch, continue starts the next pass, while break goes on
// to the checks below it.
void ImageEngine::run()
{
  watchdog_->clear();
  reset_core();
  if (debug_ && !debug_started_)
    debug_start();
  for (;;) {
    if (debug_stop_)
      debug_report();
    update_alignment_trap();
    if (const std::uint32_t pc = cpu_->reg(CoreReg::PC); !fetchable(pc)) {
      fetch_fault(pc); // Unicorn would return at once without running anything
      continue;
    }
    // No instruction starts at an odd address, so the end address 1 names no place in the program.
    CoreStop stop = run_core(1, debug_ ? debug_count() : 0);
    // A requested stop is moved back to the recorded address so that execution resumes there. If
    // the core stopped for another reason first, its own PC stands; the record is cleared either
    // way.
    if (stopped_before_ != kNoAddress) {
      if (stop.kind == CoreStop::Kind::Requested) {
        cpu_->set_reg(CoreReg::PC, stopped_before_);
        stop.pc = stopped_before_;
      }
      stopped_before_ = kNoAddress;
    }
    // Done before the code is read again below, so that fetch16() and the next run see the new
    // contents.
    if (!flash_writes_.empty() || !flash_changes_.empty())
      apply_flash_writes();
    if (stop.kind != CoreStop::Kind::Requested || failed_store_ != kNoAddress || check_fault_ != 0 ||
        mpu_fault_.cfsr != 0)
      exit_ = {}; // stopped inside a block: its branch was not reached
    dma_port_->forget_overwritten_code();
    const bool pending = stop_pending_;
    stop_pending_ = false;
    if (error_) {
      // Moved to a local and cleared before the throw, so that a later run does not raise it
      // again.
      std::exception_ptr e = error_;
      error_ = nullptr;
      std::rethrow_exception(e);
    }
    if (halted_)
      halt(halt_pc_, halt_why_);
    // The cause is recorded before the throw, and the reset itself is left to whoever catches the
    // request.
    if (scs_->reset_requested()) {
      mcu_->reset_flags |= 1U << 28; // RCC_CSR.SFTRSTF
      throw SystemResetRequest{};
    }
    if (debug_ && debug_after_run(stop, pending))
      continue;
    // Only a requested stop can reach the code below the switch. The other kinds start a new pass
    // or throw, and flags such as bus_fault_ stay set until a pass gets that far.
    switch (stop.kind) {
    case CoreStop::Kind::Requested:
      if (failed_store_ != kNoAddress) { // status 1, nothing stored
        const std::uint16_t hw2 = fetch16(failed_store_ + 2);
        const bool word = (fetch16(failed_store_) & 0xFFF0U) == 0xE840U;
        // The word form of the exclusive store has its status register in bits 11:8 of the second
        // halfword, the byte and halfword forms in bits 3:0. A word store with second halfword
        // 0x2300 therefore puts 1 in r3. The PC then moves past the four-byte instruction.
        cpu_->set_reg(CoreReg(word ? (hw2 >> 8) & 0xFU : hw2 & 0xFU), 1);
        cpu_->set_reg(CoreReg::PC, failed_store_ + 4);
        failed_store_ = kNoAddress;
        continue;
      }
      if (mpu_fault_.cfsr != 0) {
        const MpuFault f = mpu_fault_;
        mpu_fault_ = {};
  faultmask_ = false;
        fault(exc::kMemManage, f.cfsr, f.address, f.pc);
        continue;
      }
      if (check_fault_ != 0) {
        const std::uint32_t bits = check_fault_;
        // Cleared before fault() is called, so the same fault is not delivered again on the next
        // pass.
        check_fault_ = 0;
        fault(exc::kUsageFault, bits, 0, check_pc_);
        continue;
      }
      // Unicorn returns after a WFI, which ends its block.
      if (stop.pc == charged_end_ && stop.pc >= 2 && fetch16(stop.pc - 2) == 0xBF30)
        wait_ = Wait::Interrupt;
      break;
    case CoreStop::Kind::Undefined:
      undefined(stop.pc);
      continue;
    case CoreStop::Kind::Supervisor:
      raise(exc::kSvc, stop.pc);
      continue;
    case CoreStop::Kind::Breakpoint:
      breakpoint(stop.pc);
      continue;
    case CoreStop::Kind::NoCoprocessor:
      fault(exc::kUsageFault, fault::kNoCoprocessor, 0, stop.pc);
      continue;
    case CoreStop::Kind::Unaligned:
      fault(exc::kUsageFault, fault::kUnaligned, 0, stop.pc);
      continue;
    case CoreStop::Kind::Unmapped:
      if (stop.fetch)
        fetch_fault(stop.pc);
      else
        data_bus_fault(stop);
      continue;
    case CoreStop::Kind::Error:
      halt(stop.pc, std::string(" (the emulated core stopped: ") + stop.what + ", code " +
                        std::to_string(stop.error) + ")");
    }
    if (bus_fault_) {
      bus_fault_ = false;
      // Reported as imprecise, with no address: the access was only flagged when it happened, and
      // the PC is where the core stopped, possibly past the instruction responsible.
      fault(exc::kBusFault, fault::kImpreciseBus, 0, cpu_->reg(CoreReg::PC));
      continue;
    }
    if (coprocessor_stop_) {
      coprocessor_stop_ = false;
      run_coprocessor_block(coprocessor_block_);
      continue;
    }
    // Sleeping comes before take_exception(), so that an interrupt pending when the sleep ends can
    // be taken in the same pass.
    if (wait_ != Wait::None) {
      const Wait w = wait_;
      wait_ = Wait::None;
      sleep(w);
    }
    take_exception();
  }
}

} // namespace sim
