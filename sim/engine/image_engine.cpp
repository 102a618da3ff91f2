#include "image_engine.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "sim/core/run_control.h"
#include "sim/mcu/mcu.h"

namespace sim {
namespace {

constexpr std::uint32_t kFlashBase = ChipMemory::kFlashBase;
constexpr std::uint32_t kSramBase = ChipMemory::kSramBase;
constexpr std::uint32_t kCcmBase = 0x10000000, kCcmSize = 64 * 1024;
constexpr std::uint32_t kPanelBase = 0x6C000000, kPanelSize = 0x04000000; // FSMC bank 1 region 4
constexpr std::uint32_t kIoPage = 0x400;
constexpr std::uint32_t kExceptionCycles = 12;
constexpr std::uint32_t kThumbBit = 1U << 24;

bool is_wide(std::uint16_t hw) { return (hw >> 11) >= 0x1D; }

} // namespace

// ---- the I/O windows --------------------------------------------------------------------

// The peripheral blocks of the family, on the register models.
class ImageEngine::PeripheralWindow final : public IoHandler
{
public:
  explicit PeripheralWindow(ImageEngine &e) : e_(e) {}
  std::uint32_t io_read(std::uint32_t address, unsigned size) override
  {
    e_.note_read(address);
    try {
      return e_.regs_->read(address, size, e_.block_pc_);
    } catch (...) {
      e_.keep_error();
      return 0;
    }
  }
  void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override
  {
    ++e_.side_effects_;
    e_.clocks_dirty_ = true;
    try {
      e_.regs_->write(address, size, value, e_.block_pc_);
    } catch (...) {
      e_.keep_error();
    }
  }

private:
  ImageEngine &e_;
};

// The panel's data window: the board's FSMC, as the native build's bus window reaches it.
class ImageEngine::PanelWindow final : public IoHandler
{
public:
  explicit PanelWindow(ImageEngine &e) : e_(e) {}
  std::uint32_t io_read(std::uint32_t address, unsigned size) override
  {
    ++e_.side_effects_;
    try {
      const std::uint16_t low = e_.mcu_->fsmc.load(tag(address));
      if (size < 4)
        return low;
      return low | std::uint32_t(e_.mcu_->fsmc.load(tag(address + 2))) << 16;
    } catch (...) {
      e_.keep_error();
      return 0;
    }
  }
  void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override
  {
    ++e_.side_effects_;
    try {
      // A word store is two bus cycles, the low halfword first.
      e_.mcu_->fsmc.store(tag(address), std::uint16_t(size == 1 ? value & 0xFFU : value));
      if (size == 4)
        e_.mcu_->fsmc.store(tag(address + 2), std::uint16_t(value >> 16));
    } catch (...) {
      e_.keep_error();
    }
  }

private:
  // Bits 16..1 of the byte address, so that bit 15 is A15 (register select).
  static std::uint16_t tag(std::uint32_t address) { return std::uint16_t(address >> 1); }
  ImageEngine &e_;
};

// The core's private block.
class ImageEngine::CoreWindow final : public IoHandler
{
public:
  explicit CoreWindow(ImageEngine &e) : e_(e) {}
  std::uint32_t io_read(std::uint32_t address, unsigned size) override
  {
    e_.note_read(address);
    try {
      return e_.scs_->io_read(address, size);
    } catch (...) {
      e_.keep_error();
      return 0;
    }
  }
  void io_write(std::uint32_t address, unsigned size, std::uint32_t value) override
  {
    ++e_.side_effects_;
    try {
      e_.scs_->io_write(address, size, value);
    } catch (...) {
      e_.keep_error();
    }
    if (e_.scs_->take_attention())
      e_.stop_pending_ = true;
  }

private:
  ImageEngine &e_;
};

// ---- set-up -----------------------------------------------------------------------------

ImageEngine::ImageEngine(ElfImage image)
    : image_(std::move(image)),
      model_(image_.board() == BoardKind::F103 ? CoreModel::CortexM3 : CoreModel::CortexM4F),
      flash_(ChipMemory::kFlashSize, 0xFF), sram_(chip_memory(image_.board()).sram_size),
      flash_blocks_(ChipMemory::kFlashSize / 2)
{
  if (model_ == CoreModel::CortexM4F)
    ccm_.resize(kCcmSize);
}

ImageEngine::~ImageEngine() = default;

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

  cpu_->map_memory(kFlashBase, flash_);
  cpu_->map_memory(0, flash_); // booting from the main flash: its alias at address 0
  cpu_->map_memory(kSramBase, sram_);
  if (!ccm_.empty())
    cpu_->map_memory(kCcmBase, ccm_);
  cpu_->map_io(kPanelBase, kPanelSize, *panel_window_);
  cpu_->map_io(SystemControl::kBase, SystemControl::kSize, *core_window_);
  // The peripheral blocks, widened to whole pages of the core's map and merged.
  std::vector<regs::Range> pages;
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

  mcu.fsmc.bus_fault = [this] {
    bus_fault_ = true;
    stop_pending_ = true;
  };
}

void ImageEngine::detach()
{
  if (mcu_) {
    mcu_->fsmc.bus_fault = nullptr;
    scs_.reset();
  }
  mcu_ = nullptr;
}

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
  for (const LoadSegment &s : image_.segments()) {
    if (s.address >= kFlashBase && s.address < kFlashBase + flash_.size())
      std::copy(s.bytes.begin(), s.bytes.end(), flash_.begin() + (s.address - kFlashBase));
    else
      std::copy(s.bytes.begin(), s.bytes.end(), sram_.begin() + (s.address - kSramBase));
  }
  std::fill(flash_blocks_.begin(), flash_blocks_.end(), BlockInfo{});
  other_blocks_.clear();
  cpu_->flush_code();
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

void ImageEngine::reset_core()
{
  stop_pending_ = bus_fault_ = coprocessor_stop_ = halted_ = false;
  error_ = nullptr;
  coprocessor_allowed_ = 0;
  snap_time_ = kNever;
  read_count_ = 0;
  ++side_effects_;
  debug_reset();
  std::uint32_t vectors[2];
  std::memcpy(vectors, flash_.data(), sizeof vectors);
  for (int r = 0; r <= 12; ++r)
    cpu_->set_reg(CoreReg(r), 0);
  cpu_->set_reg(CoreReg::CONTROL, 0);
  cpu_->set_reg(CoreReg::PRIMASK, 0);
  cpu_->set_reg(CoreReg::FAULTMASK, 0);
  cpu_->set_reg(CoreReg::BASEPRI, 0);
  cpu_->set_reg(CoreReg::PSP, 0);
  cpu_->set_reg(CoreReg::MSP, vectors[0] & ~3U);
  cpu_->set_reg(CoreReg::LR, 0xFFFFFFFF);
  cpu_->set_reg(CoreReg::XPSR, kThumbBit);
  cpu_->set_reg(CoreReg::PC, vectors[1] & ~1U);
}

std::vector<std::string> ImageEngine::report() const
{
  std::vector<std::string> lines;
  char line[160];
  std::snprintf(line, sizeof line,
                "%" PRIu64 " instructions (%" PRIu64 " of them in idle-skipped waits), %" PRIu64
                " exceptions taken",
                stats_.instructions, stats_.skipped, stats_.exceptions);
  lines.push_back(line);
  for (const std::string &f : faults_)
    lines.push_back("fault: " + f);
  if (regs_ && regs_->unknown_count() != 0) {
    lines.push_back(std::to_string(regs_->unknown_count()) +
                    " accesses to registers no model implements, for example:");
    for (const std::string &e : regs_->unknown_examples())
      lines.push_back("  " + e);
  }
  return lines;
}

// ---- running ----------------------------------------------------------------------------

void ImageEngine::keep_error()
{
  if (!error_)
    error_ = std::current_exception();
  stop_pending_ = true;
}

bool ImageEngine::masked() const
{
  return (cpu_->reg(CoreReg::PRIMASK) & 1U) || (cpu_->reg(CoreReg::FAULTMASK) & 1U);
}

void ImageEngine::halt(std::uint32_t pc, const std::string &why)
{
  std::string where(image_.function_at(pc));
  if (where.empty())
    where = image_.symbolize(pc);
  if (debug_)
    debug_halted("core halted in " + where + why);
  throw CoreHalted(where + why, masked());
}

void ImageEngine::run()
{
  reset_core();
  if (debug_ && !debug_started_)
    debug_start();
  for (;;) {
    if (debug_stop_)
      debug_report();
    const CoreStop stop = cpu_->run(1, debug_ ? debug_count() : 0);
    const bool pending = stop_pending_;
    stop_pending_ = false;
    if (error_) {
      std::exception_ptr e = error_;
      error_ = nullptr;
      std::rethrow_exception(e);
    }
    if (halted_)
      halt(halt_pc_, halt_why_);
    if (scs_->reset_requested())
      throw SystemResetRequest{};
    if (debug_ && debug_after_run(stop, pending))
      continue;
    switch (stop.kind) {
    case CoreStop::Kind::Requested:
      break;
    case CoreStop::Kind::Undefined:
      fault(exc::kUsageFault, fault::kUndefined, 0, stop.pc);
      continue;
    case CoreStop::Kind::Unmapped:
      if (stop.fetch)
        fault(exc::kBusFault, 1U << 8, 0, stop.pc); // IBUSERR
      else
        fault(exc::kBusFault, fault::kPreciseBus | fault::kBfarValid, stop.address, stop.pc);
      continue;
    case CoreStop::Kind::Error:
      halt(stop.pc, " (the emulated core stopped: exception " + std::to_string(stop.error) + ")");
    }
    if (bus_fault_) {
      bus_fault_ = false;
      fault(exc::kBusFault, 1U << 10, 0, cpu_->reg(CoreReg::PC)); // IMPRECISERR
      continue;
    }
    if (coprocessor_stop_) {
      coprocessor_stop_ = false;
      run_coprocessor_block(coprocessor_block_);
      continue;
    }
    take_exception();
  }
}

// Runs up to the first coprocessor instruction of the block at `address`, then faults.
void ImageEngine::run_coprocessor_block(std::uint32_t address)
{
  const std::uint32_t at = first_coprocessor(address, 0);
  if (at != address) {
    coprocessor_allowed_ = address;
    const CoreStop s = cpu_->run(at);
    coprocessor_allowed_ = 0;
    if (error_ || halted_ || s.kind != CoreStop::Kind::Requested || cpu_->reg(CoreReg::PC) != at)
      return; // something else happened first; the run loop sees it at the next stop
  }
  if (model_ == CoreModel::CortexM3)
    fault(exc::kUsageFault, fault::kUndefined, 0, at);
  else
    fault(exc::kUsageFault, fault::kNoCoprocessor, 0, at);
}

bool ImageEngine::take_exception()
{
  if (!scs_->any_pending())
    return false;
  const int level = scs_->execution_priority(cpu_->reg(CoreReg::PRIMASK) & 1U,
                                             cpu_->reg(CoreReg::FAULTMASK) & 1U, cpu_->reg(CoreReg::BASEPRI));
  const int e = scs_->preempting(level);
  if (e == 0)
    return false;
  enter(e, cpu_->reg(CoreReg::PC));
  return true;
}

void ImageEngine::fault(int exception, std::uint32_t cfsr, std::uint32_t address, std::uint32_t return_pc)
{
  const int level = scs_->execution_priority(cpu_->reg(CoreReg::PRIMASK) & 1U,
                                             cpu_->reg(CoreReg::FAULTMASK) & 1U, cpu_->reg(CoreReg::BASEPRI));
  scs_->record(cfsr, 0, address);
  if (faults_.size() < 8) {
    static constexpr const char *kNames[] = {"", "", "", "HardFault", "MemManage", "BusFault", "UsageFault"};
    char line[160];
    std::snprintf(line, sizeof line, "%s (CFSR 0x%08X, address 0x%08X) at pc 0x%08X (%s), %.6f s",
                  kNames[exception], cfsr, address, return_pc, image_.symbolize(return_pc).c_str(),
                  to_seconds(mcu_->clock().now()));
    faults_.push_back(line);
  }
  // A fault that is disabled or cannot preempt escalates to HardFault; a fault that
  // HardFault itself cannot take locks the core up.
  int e = exception;
  if (!scs_->enabled_fault(e) || level <= 0) {
    e = exc::kHardFault;
    scs_->record(0, fault::kForced);
  }
  if (level <= -1)
    halt(return_pc, " (lockup: a fault in a fault handler)");
  scs_->set_pending(e);
  enter(e, return_pc);
}

void ImageEngine::enter(int exception, std::uint32_t return_pc)
{
  const std::uint32_t control = cpu_->reg(CoreReg::CONTROL);
  const bool thread = scs_->active_count() == 0;
  const bool psp = thread && (control & 2U);
  const bool fp = model_ == CoreModel::CortexM4F && (control & 4U);
  const std::uint32_t frame_size = fp ? 0x68 : 0x20;
  const std::uint32_t old_sp = psp ? cpu_->reg(CoreReg::PSP) : cpu_->reg(CoreReg::MSP);
  std::uint32_t sp = old_sp - frame_size;
  const bool realign = sp & 4U;
  sp &= ~7U;
  const std::uint32_t xpsr = cpu_->reg(CoreReg::XPSR);
  std::uint32_t frame[26] = {};
  frame[0] = cpu_->reg(CoreReg::R0);
  frame[1] = cpu_->reg(CoreReg::R1);
  frame[2] = cpu_->reg(CoreReg::R2);
  frame[3] = cpu_->reg(CoreReg::R3);
  frame[4] = cpu_->reg(CoreReg::R12);
  frame[5] = cpu_->reg(CoreReg::LR);
  frame[6] = return_pc & ~1U;
  frame[7] = (xpsr & ~(1U << 9)) | (realign ? 1U << 9 : 0U);
  if (fp) {
    for (int i = 0; i < 16; ++i)
      frame[8 + i] = cpu_->sreg_bits(i);
    frame[24] = cpu_->reg(CoreReg::FPSCR);
  }
  if (!cpu_->write_memory(sp, std::span(reinterpret_cast<const std::uint8_t *>(frame), frame_size)))
    halt(return_pc, " (lockup: the exception frame does not fit in memory)");
  scs_->activate(exception);
  ++stats_.exceptions;
  ++side_effects_;
  if (psp)
    cpu_->set_reg(CoreReg::PSP, sp);
  const std::uint32_t exc_return = 0xFFFFFFE1U | (fp ? 0U : 0x10U) | (thread ? 0x8U : 0U) | (psp ? 0x4U : 0U);
  // Handler mode, on the main stack, the IT state cleared.
  cpu_->set_reg(CoreReg::XPSR, (xpsr & 0xF8000000U) | kThumbBit | std::uint32_t(exception));
  cpu_->set_reg(CoreReg::CONTROL, control & ~6U);
  if (!psp)
    cpu_->set_reg(CoreReg::MSP, sp);
  cpu_->set_reg(CoreReg::LR, exc_return);
  const std::uint32_t handler = cpu_->read_word(scs_->vtor() + 4U * std::uint32_t(exception));
  cpu_->set_reg(CoreReg::PC, handler & ~1U);
  charge(Time(kExceptionCycles) * period_of(mcu_->rcc.hclk_hz()));
}

void ImageEngine::on_exception_return(std::uint32_t exc_return)
{
  const int exception = scs_->current_exception();
  scs_->deactivate(exception);
  ++side_effects_;
  const bool psp = exc_return & 4U;
  const bool fp = !(exc_return & 0x10U);
  const std::uint32_t frame_size = fp ? 0x68 : 0x20;
  std::uint32_t sp = psp ? cpu_->reg(CoreReg::PSP) : cpu_->reg(CoreReg::MSP);
  std::uint32_t frame[26] = {};
  cpu_->read_memory(sp, std::span(reinterpret_cast<std::uint8_t *>(frame), frame_size));
  sp += frame_size + ((frame[7] >> 9) & 1U ? 4U : 0U);
  cpu_->set_reg(CoreReg::R0, frame[0]);
  cpu_->set_reg(CoreReg::R1, frame[1]);
  cpu_->set_reg(CoreReg::R2, frame[2]);
  cpu_->set_reg(CoreReg::R3, frame[3]);
  cpu_->set_reg(CoreReg::R12, frame[4]);
  cpu_->set_reg(CoreReg::LR, frame[5]);
  if (fp) {
    for (int i = 0; i < 16; ++i)
      cpu_->set_sreg_bits(i, frame[8 + i]);
    cpu_->set_reg(CoreReg::FPSCR, frame[24]);
  }
  cpu_->set_reg(CoreReg::XPSR, (frame[7] & ~(1U << 9)) | kThumbBit);
  if (psp)
    cpu_->set_reg(CoreReg::PSP, sp);
  else
    cpu_->set_reg(CoreReg::MSP, sp);
  const std::uint32_t control = cpu_->reg(CoreReg::CONTROL);
  cpu_->set_reg(CoreReg::CONTROL, (control & ~6U) | (psp ? 2U : 0U) | (fp ? 4U : 0U));
  cpu_->set_reg(CoreReg::PC, frame[6] & ~1U);
  try {
    charge(Time(kExceptionCycles) * period_of(mcu_->rcc.hclk_hz()));
  } catch (...) {
    keep_error();
  }
  // A tail-chained or a newly unmasked exception is taken at the next block.
  if (scs_->any_pending())
    stop_pending_ = true;
}

void ImageEngine::charge(Time t) { mcu_->clock().advance(t); }

void ImageEngine::update_instruction_time()
{
  const ClockTree &rcc = mcu_->rcc;
  const std::uint32_t waits = rcc.prefetch ? 0 : rcc.flash_latency;
  instruction_time_ = Time(1 + waits) * period_of(rcc.hclk_hz());
  clocks_dirty_ = false;
}

void ImageEngine::on_block(std::uint32_t address, std::uint32_t size)
{
  if (debug_ && debug_block(address, size))
    return;
  if (stop_pending_) {
    cpu_->stop();
    return;
  }
  const BlockInfo &info = block_info(address, size);
  if (info.flags & (kCoprocessor | kSelfLoop)) [[unlikely]] {
    if ((info.flags & kSelfLoop)) {
      halted_ = true;
      halt_pc_ = address;
      halt_why_.clear();
      cpu_->stop();
      return;
    }
    const bool allowed = model_ == CoreModel::CortexM4F && scs_->fpu_granted();
    if (!allowed && coprocessor_allowed_ != address) {
      coprocessor_stop_ = true;
      coprocessor_block_ = address;
      cpu_->stop();
      return;
    }
  }
  if (scs_->any_pending() && !masked()) {
    const int level = scs_->execution_priority(false, false, cpu_->reg(CoreReg::BASEPRI));
    if (scs_->preempting(level) != 0) {
      cpu_->stop();
      return;
    }
  }
  if (clocks_dirty_)
    update_instruction_time();
  block_pc_ = address;
  if (idle_skip_ && (info.flags & kPure)) {
    try {
      idle_check(address);
    } catch (...) {
      keep_error();
      cpu_->stop();
      return;
    }
    if (halted_)
      return;
  }
  ++stats_.blocks;
  stats_.instructions += info.instructions;
  Visit &v = ring_[ring_pos_++ & (ring_.size() - 1)];
  v = {address, bool(info.flags & kPure), mcu_->clock().now(), stats_.instructions - info.instructions,
       side_effects_};
  try {
    charge(info.instructions * instruction_time_);
  } catch (...) {
    keep_error();
    cpu_->stop();
  }
  if (stop_pending_) {
    cpu_->stop(); // before the block: it runs, and is charged, again
    return;
  }
  charged_begin_ = address; // for the debugger: the block now runs
  charged_end_ = address + size;
}

// ---- idle skip --------------------------------------------------------------------------

void ImageEngine::note_read(std::uint32_t address)
{
  for (unsigned i = 0; i < read_count_; ++i)
    if (reads_[i] == address)
      return;
  if (read_count_ < reads_.size())
    reads_[read_count_++] = address;
  else
    reads_overflow_ = true;
}

// The previous visit of this head within the last four blocks, all of them pure and
// without a side effect since; nullptr when there is none.
const ImageEngine::Visit *ImageEngine::previous_visit(std::uint32_t address) const
{
  for (unsigned k = 1; k <= 4; ++k) {
    const Visit &v = ring_[(ring_pos_ - k) & (ring_.size() - 1)];
    if (!v.pure || v.side_effects != side_effects_)
      return nullptr;
    if (v.address == address)
      return &v;
  }
  return nullptr;
}

// Whether the loop came round with the registers of its previous iteration; otherwise
// takes them as the reference of the next one.
bool ImageEngine::same_as_last_iteration(std::uint32_t address, const Visit &prev)
{
  std::uint32_t regs[CortexM::kStateRegs];
  cpu_->read_state(regs);
  const bool reference = snap_address_ == address && snap_time_ == prev.time;
  if (reference && !reads_overflow_ && std::memcmp(regs, snap_regs_, sizeof regs) == 0)
    return true;
  if (reference)
    backoff_ = std::min(backoff_ * 2 + 1, 255U); // it computes: look again later
  else if (snap_address_ != address)
    backoff_ = 0;
  backoff_left_ = backoff_;
  snap_address_ = address;
  snap_time_ = mcu_->clock().now();
  std::memcpy(snap_regs_, regs, sizeof regs);
  read_count_ = 0;
  reads_overflow_ = false;
  return false;
}

// When a register the loop read in its last iteration may change (kNever: none can).
Time ImageEngine::next_read_change() const
{
  Time change = kNever;
  for (unsigned i = 0; i < read_count_; ++i) {
    const std::uint32_t a = reads_[i];
    change = std::min(change, a >= SystemControl::kBase ? scs_->next_change(a) : regs_->next_change(a));
  }
  return change;
}

// A loop of at most four blocks without stores, come round to its head with the same
// registers and no side effect in between, repeats itself exactly until an event or a
// change of a register it reads: whole iterations up to then are skipped, to the same
// times as executing them.
void ImageEngine::idle_check(std::uint32_t address)
{
  const Visit *prev = previous_visit(address);
  if (!prev) {
    if (snap_address_ == address)
      snap_time_ = kNever;
    return;
  }
  if (backoff_left_ != 0 && snap_address_ == address) {
    --backoff_left_;
    return;
  }
  if (!same_as_last_iteration(address, *prev))
    return;
  const Time now = mcu_->clock().now();
  const Time period = now - prev->time;
  const std::uint64_t per_iteration = stats_.instructions - prev->instructions;
  const Time change = next_read_change();
  snap_time_ = now; // this visit is the reference of the next one
  read_count_ = 0;
  const bool primask = cpu_->reg(CoreReg::PRIMASK) & 1U, faultmask = cpu_->reg(CoreReg::FAULTMASK) & 1U;
  if (change == kNever &&
      !scs_->may_interrupt(scs_->execution_priority(primask, faultmask, cpu_->reg(CoreReg::BASEPRI)))) {
    halted_ = true; // nothing the loop reads can change, and no interrupt can come
    halt_pc_ = address;
    halt_why_ = " (a wait nothing can end)";
    cpu_->stop();
    return;
  }
  const Time due = std::min(change, mcu_->clock().next_due());
  if (due <= now || period == 0) {
    backoff_ = std::min(backoff_ * 2 + 1, 255U); // it polls something of unknown time
    backoff_left_ = backoff_;
    return;
  }
  backoff_ = 0;
  // Iteration i is charged from now + i * period; the first one whose charge reaches
  // `due` is executed.
  const std::uint64_t iterations = (due - now + period - 1) / period - 1;
  if (iterations == 0)
    return;
  mcu_->clock().advance_to(now + iterations * period);
  stats_.instructions += iterations * per_iteration;
  stats_.skipped += iterations * per_iteration;
  snap_time_ = kNever;
  for (Visit &v : ring_)
    v.address = 0;
}

// ---- decoding ---------------------------------------------------------------------------

std::uint16_t ImageEngine::fetch16(std::uint32_t address) const
{
  std::uint16_t hw = 0;
  if (address >= kFlashBase && address + 2 <= kFlashBase + flash_.size())
    std::memcpy(&hw, flash_.data() + (address - kFlashBase), 2);
  else if (address >= kSramBase && address + 2 <= kSramBase + sram_.size())
    std::memcpy(&hw, sram_.data() + (address - kSramBase), 2);
  else
    cpu_->read_memory(address, std::span(reinterpret_cast<std::uint8_t *>(&hw), 2));
  return hw;
}

const ImageEngine::BlockInfo &ImageEngine::block_info(std::uint32_t address, std::uint32_t size)
{
  if (address >= kFlashBase && address < kFlashBase + flash_.size()) {
    BlockInfo &b = flash_blocks_[(address - kFlashBase) / 2];
    if (b.instructions == 0)
      b = decode(address, size);
    return b;
  }
  auto [it, added] = other_blocks_.try_emplace(address);
  if (added || it->second.instructions == 0)
    it->second = decode(address, size);
  return it->second;
}

ImageEngine::BlockInfo ImageEngine::decode(std::uint32_t address, std::uint32_t size) const
{
  BlockInfo info;
  info.flags = kPure;
  unsigned count = 0;
  for (std::uint32_t a = address; a < address + std::max<std::uint32_t>(size, 2);) {
    const std::uint16_t hw = fetch16(a);
    ++count;
    if (is_wide(hw)) {
      const std::uint16_t hw2 = fetch16(a + 2);
      const bool store_multiple = (hw & 0xFE00) == 0xE800 && !(hw & 0x10);
      const bool exclusive = (hw & 0xFFF0) == 0xE850;
      const bool store_single = (hw & 0xFF10) == 0xF800;
      const bool coprocessor = (hw & 0xEC00) == 0xEC00;
      const bool system = (hw & 0xFFE0) == 0xF380; // MSR
      if (store_multiple || exclusive || store_single || coprocessor || system)
        info.flags &= std::uint8_t(~kPure);
      if (coprocessor)
        info.flags |= kCoprocessor;
      if (size == 4 && hw == 0xF7FF && hw2 == 0xBFFE)
        info.flags |= kSelfLoop;
      a += 4;
    } else {
      const unsigned top5 = hw & 0xF800;
      const bool store = top5 == 0x6000 || top5 == 0x7000 || top5 == 0x8000 || top5 == 0x9000 ||
                         top5 == 0xC000 || (hw & 0xFE00) == 0x5000 || (hw & 0xFE00) == 0x5200 ||
                         (hw & 0xFE00) == 0x5400 || (hw & 0xFE00) == 0xB400;
      const bool special = (hw & 0xFF00) == 0xDF00 || (hw & 0xFF00) == 0xBE00 || (hw & 0xFFE8) == 0xB660 ||
                           hw == 0xBF20 || hw == 0xBF30 || hw == 0xBF40;
      if (store || special)
        info.flags &= std::uint8_t(~kPure);
      if (size == 2 && hw == 0xE7FE)
        info.flags |= kSelfLoop;
      a += 2;
    }
  }
  info.instructions = std::uint16_t(std::max(count, 1U));
  return info;
}

std::uint32_t ImageEngine::first_coprocessor(std::uint32_t address, std::uint32_t) const
{
  for (std::uint32_t a = address;;) {
    const std::uint16_t hw = fetch16(a);
    if (is_wide(hw)) {
      if ((hw & 0xEC00) == 0xEC00)
        return a;
      a += 4;
    } else {
      a += 2;
    }
    if (a > address + 0x1000)
      return address;
  }
}

} // namespace sim
