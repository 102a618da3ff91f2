// The image engine's exceptions: entry with the ARMv7-M frame, return, faults and their
// escalation, the coprocessor's fault.
#include "image_engine_internal.h"

#include <algorithm>
#include <cstring>
#include <cstdio>

#include "sim/core/run_control.h"

namespace sim {
using namespace image_layout;

// Runs up to the first coprocessor instruction of the block at `address`, then faults.
void ImageEngine::run_coprocessor_block(std::uint32_t address)
{
  const std::uint32_t at = first_coprocessor(address, 0);
  if (at != address) {
    coprocessor_allowed_ = address;
    const CoreStop s = run_core(at, 0);
    coprocessor_allowed_ = 0;
    if (error_ || halted_ || s.kind != CoreStop::Kind::Requested || cpu_->reg(CoreReg::PC) != at)
      return; // something else happened first; the run loop sees it at the next stop
  }
  // The M3 has no coprocessor at all, the M4's FPU is not granted yet: NOCP either way.
  fault(exc::kUsageFault, fault::kNoCoprocessor, 0, at);
}

// Unicorn stops at an undefined instruction, after a branch that left the Thumb state
// (EPSR.T clear: INVSTATE), and after a WFE or YIELD, which end their block.
void ImageEngine::undefined(std::uint32_t pc)
{
  if (pc == charged_end_ && pc >= 2) {
    const std::uint16_t hint = fetch16(pc - 2);
    if (hint == 0xBF20) {
      sleep(Wait::Event);
      return;
    }
    if (hint == 0xBF10)
      return; // YIELD
  }
  if (!(cpu_->reg(CoreReg::XPSR) & kThumbBit))
    fault(exc::kUsageFault, fault::kInvalidState, 0, pc);
  else
    fault(exc::kUsageFault, fault::kUndefined, 0, pc);
}

// The one place a BKPT is handled. With a debugger attached (halting debug) the core stops
// at it; without one it is a debug event escalated to HardFault, as DebugMonitor is off.
void ImageEngine::breakpoint(std::uint32_t pc)
{
  if (semihosting_call(pc))
    return;
  if (debug_ && debug_->attached()) {
    if (!debug_stop_)
      debug_stop_ = debug::StopEvent::of(debug::StopEvent::Kind::Breakpoint);
    return;
  }
  scs_->record_debug(1U << 1); // DFSR.BKPT
  scs_->record(0, fault::kDebugEvent);
  note_fault(exc::kHardFault, 0, 0, pc);
  raise(exc::kHardFault, pc);
}

// WFI, WFE and a branch to itself: the core waits, time jumping from one clock event to
// the next, until an exception can be taken (WFI and WFE wake for one PRIMASK holds back),
// or for WFE the event register is set. When nothing can ever come the core halts.
void ImageEngine::sleep(Wait kind)
{
  const std::uint32_t pc = cpu_->reg(CoreReg::PC);
  bus_overlap_ = 0; // the buffered store ends while the core waits
  for (;;) {
    const bool primask = kind == Wait::Loop && (cpu_->reg(CoreReg::PRIMASK) & 1U);
    const int level =
        scs_->execution_priority(primask, cpu_->reg(CoreReg::FAULTMASK) & 1U, cpu_->reg(CoreReg::BASEPRI));
    if (scs_->preempting(level) != 0)
      break;
    if (kind == Wait::Event && event_)
      break;
    if (debug_ && debug_->stop_requested()) {
      if (!debug_stop_)
        debug_stop_ = debug::StopEvent::of(debug::StopEvent::Kind::Interrupted);
      return;
    }
    if (!scs_->may_interrupt(level) && mcu_->watchdog_reset_at() == kNever) // a watchdog's reset ends it too
      halt(pc, kind == Wait::Loop ? "" : " (asleep, and no interrupt can wake it)");
    const Time before = mcu_->clock().now();
    if (!mcu_->clock().advance_to_next_event())
      halt(pc, " (asleep, and no interrupt can wake it)");
    if (kind == Wait::Loop) { // the loop's iterations, as if run
      const std::uint64_t n = mcu_->core_cycles().period().cycles_in(mcu_->clock().now() - before) /
                              (kSelfLoopCycles + wait_cycles_);
      stats_.instructions += n;
      stats_.skipped += n;
    }
  }
  if (kind == Wait::Event)
    event_ = false;
}

// Where instructions can come from: the flash, its alias at 0 and the SRAM. The CCM is on
// the data bus only.
bool ImageEngine::fetchable(std::uint32_t address) const
{
  return address - kFlashBase < flash_.size() || address < flash_.size() ||
         address - kSramBase < sram_.size();
}

// An instruction fetch from where no code can be: the default memory map's execute-never
// regions (peripherals, external devices, the system region) are a MemManage fault
// (IACCVIOL), anywhere else with nothing to answer a bus fault (IBUSERR).
void ImageEngine::fetch_fault(std::uint32_t pc)
{
  pc &= ~1U;
  const bool never = (pc >= 0x40000000U && pc < 0x60000000U) || pc >= 0xA0000000U;
  if (never)
    fault(exc::kMemManage, fault::kInstructionAccess, 0, pc);
  else
    fault(exc::kBusFault, fault::kInstructionBus, 0, pc);
}

// The instruction whose access reached `address`: Unicorn stops at the start of the block
// it is in, with the registers as they were before it, so it is the first of the block
// whose access, worked out from them, covers the address (`from` when none does).
std::uint32_t ImageEngine::faulting_instruction(std::uint32_t from, std::uint32_t address,
                                                ThumbAccess &access)
{
  std::uint32_t regs[16];
  std::uint32_t state[CortexM::kStateRegs];
  cpu_->read_state(state);
  std::copy(state, state + 15, regs); // R0..R12, SP, LR
  const std::uint32_t end = from == charged_begin_ && charged_end_ > from ? charged_end_ : from + 2;
  for (std::uint32_t a = from; a < end;) {
    const std::uint16_t hw1 = fetch16(a);
    regs[15] = a;
    access = decode_access(hw1, is_wide(hw1) ? fetch16(a + 2) : 0, regs);
    if (access.contains(address))
      return a;
    a += is_wide(hw1) ? 4 : 2;
  }
  access = {};
  return from;
}

// A load from nothing is a precise bus fault at its instruction, with BFAR. A store goes
// through the write buffer (outside the private block, unless ACTLR.DISDEFWBUF): the core
// has gone on when the error comes back, so it is imprecise, without an address, and the
// stacked PC the next instruction's.
void ImageEngine::data_bus_fault(const CoreStop &stop)
{
  ThumbAccess access;
  const std::uint32_t pc = faulting_instruction(stop.pc, stop.address, access);
  const bool buffered = stop.write && scs_->write_buffer() && stop.address - 0xE0000000U >= 0x100000U;
  if (!buffered || access.kind == ThumbAccess::Kind::None) {
    fault(exc::kBusFault, fault::kPreciseBus | fault::kBfarValid, stop.address, pc);
    return;
  }
  if (access.writeback >= 0)
    cpu_->set_reg(CoreReg(access.writeback), access.writeback_value);
  const std::uint32_t next = pc + access.length;
  cpu_->set_reg(CoreReg::PC, next);
  scs_->record(fault::kImpreciseBus, 0);
  note_fault(exc::kBusFault, fault::kImpreciseBus, 0, next);
  // Asynchronous: it waits while it cannot preempt, and only a disabled one escalates.
  const int level = scs_->execution_priority(cpu_->reg(CoreReg::PRIMASK) & 1U,
                                             cpu_->reg(CoreReg::FAULTMASK) & 1U, cpu_->reg(CoreReg::BASEPRI));
  if (scs_->enabled_fault(exc::kBusFault) && scs_->group_priority(exc::kBusFault) >= level)
    scs_->set_pending(exc::kBusFault);
  else
    raise(exc::kBusFault, next);
}

// ---- the checks Unicorn does not make ------------------------------------------------------

// SDIV and UDIV (DIV_0_TRP), the multiple and dual accesses, which must be word-aligned,
// unless on the stack pointer (kept aligned: checking every PUSH and POP would cost much
// and find nothing), and the exclusives (the monitor that exceptions clear).
bool ImageEngine::needs_check(std::uint16_t hw1, std::uint16_t hw2)
{
  if (divisor_register(hw1, hw2) >= 0)
    return true;
  static constexpr std::uint32_t kNoRegs[16] = {};
  const ThumbAccess a = decode_access(hw1, hw2, kNoRegs);
  return (a.multiple && a.base != 13) || a.exclusive;
}

// Hooks on the block's instructions that need a check, once; true when any is new (the
// block must be translated again).
bool ImageEngine::install_checks(std::uint32_t address, std::uint32_t size)
{
  if (!checked_blocks_.insert(address).second)
    return false;
  bool added = false;
  for (std::uint32_t a = address; a < address + size;) {
    const std::uint16_t hw1 = fetch16(a);
    const std::uint16_t hw2 = is_wide(hw1) ? fetch16(a + 2) : 0;
    if ((is_wide(hw1) ? needs_check(hw1, hw2) : (hw1 >> 12) == 0xCU) && checked_.insert(a).second) {
      cpu_->add_check(a, a);
      added = true;
    }
    a += is_wide(hw1) ? 4 : 2;
  }
  if (added)
    cpu_->flush_code(address, address + size); // the translated code that holds them
  return added;
}

// UNALIGN_TRP checks every load and store, and the MPU every fetch and access: a hook on
// every instruction while either is on.
void ImageEngine::update_alignment_trap()
{
  const bool on = scs_->unaligned_trap() || scs_->mpu().enabled();
  if (on == alignment_hooked_)
    return;
  if (on)
    alignment_hook_ = cpu_->add_check(1, 0);
  else
    cpu_->remove_check(alignment_hook_);
  alignment_hooked_ = on;
  cpu_->flush_code();
}

// Before an instruction that may fault by its alignment or a division by zero, with the
// registers it will use: true stops the core before it, and the run loop faults.
bool ImageEngine::on_check(std::uint32_t pc, bool every)
{
  if (every && mpu_check(pc))
    return true;
  if (every && (!scs_->unaligned_trap() || checked_.count(pc) != 0))
    return false; // on for the MPU only, or its own hook checks it
  if (mpu_fault_.cfsr != 0)
    return false; // the core stops before it already
  const std::uint16_t hw1 = fetch16(pc);
  const std::uint16_t hw2 = is_wide(hw1) ? fetch16(pc + 2) : 0;
  std::uint32_t regs[16];
  std::uint32_t state[CortexM::kStateRegs];
  cpu_->read_state(state);
  std::copy(state, state + 15, regs);
  regs[15] = pc;
  std::uint32_t bits = 0;
  if (const int divisor = divisor_register(hw1, hw2); divisor >= 0) {
    if (scs_->divide_trap() && regs[divisor] == 0) {
      bits = fault::kDivideByZero;
    } else {
      // Early termination: the block charged the fewest cycles, the operands give the rest.
      const bool is_signed = (hw1 & 0xFFF0U) == 0xFB90U;
      try {
        charge_cycles(division_cycles(regs[hw1 & 0xFU], regs[divisor], is_signed) - kDivisionMinimum);
      } catch (...) {
        keep_error();
      }
    }
  } else {
    const ThumbAccess a = decode_access(hw1, hw2, regs);
    if (a.exclusive) {
      // Unicorn keeps its own monitor, which exception entry and return do not clear: a
      // STREX after one fails here (the run loop writes its status), any other is left to it.
      const bool open = exclusive_open_;
      exclusive_open_ = a.kind == ThumbAccess::Kind::Load;
      if (a.kind == ThumbAccess::Kind::Store && !open) {
        failed_store_ = pc;
        return true;
      }
      return false;
    }
    const std::uint32_t align = a.multiple ? 4U : scs_->unaligned_trap() ? a.element : 1U;
    if (a.kind != ThumbAccess::Kind::None && align > 1 && (a.address & (align - 1)) != 0)
      bits = fault::kUnaligned;
  }
  if (bits == 0)
    return false;
  check_fault_ = bits;
  check_pc_ = pc;
  return true;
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
  scs_->record(cfsr, 0, address);
  note_fault(exception, cfsr, address, return_pc);
  raise(exception, return_pc);
}

void ImageEngine::note_fault(int exception, std::uint32_t cfsr, std::uint32_t address,
                             std::uint32_t return_pc)
{
  if (faults_.size() < 8) {
    static constexpr const char *kNames[] = {"", "", "", "HardFault", "MemManage", "BusFault", "UsageFault"};
    char line[160];
    std::snprintf(line, sizeof line, "%s (CFSR 0x%08X, address 0x%08X) at pc 0x%08X (%s), %.6f s",
                  kNames[exception], cfsr, address, return_pc, image_.symbolize(return_pc).c_str(),
                  to_seconds(mcu_->clock().now()));
    faults_.push_back(line);
  }
}

// A synchronous exception (a fault, SVC, a debug event) taken at once. One that is
// disabled, or whose group priority is not above the execution priority (raised in a
// handler of its own priority or a higher one, or under PRIMASK or BASEPRI), escalates to
// HardFault; one that HardFault cannot preempt either (in HardFault or NMI, or under
// FAULTMASK) locks the core up.
void ImageEngine::raise(int exception, std::uint32_t return_pc)
{
  const int level = scs_->execution_priority(cpu_->reg(CoreReg::PRIMASK) & 1U,
                                             cpu_->reg(CoreReg::FAULTMASK) & 1U, cpu_->reg(CoreReg::BASEPRI));
  int e = exception;
  if (e != exc::kHardFault && (!scs_->enabled_fault(e) || scs_->group_priority(e) >= level)) {
    e = exc::kHardFault;
    scs_->record(0, fault::kForced);
  }
  if (level <= -1)
    halt(return_pc, " (lockup: a fault in a fault handler)");
  scs_->set_pending(e);
  enter(e, return_pc);
}

// The vector of `exception` (which becomes active), read from the table VTOR points at. A
// read that fails is a HardFault (HFSR.VECTTBL), and one of HardFault's own a lockup.
std::uint32_t ImageEngine::handler(int exception, std::uint32_t return_pc)
{
  std::uint32_t vector = 0;
  for (;;) {
    const std::uint32_t at = scs_->vtor() + 4U * std::uint32_t(exception);
    if (cpu_->read_memory(at, std::span(reinterpret_cast<std::uint8_t *>(&vector), 4)))
      return vector;
    char why[96];
    std::snprintf(why, sizeof why, " (lockup: no vector table at 0x%08X, VTOR)", scs_->vtor());
    if (exception == exc::kHardFault || scs_->execution_priority(false, false, 0) < 0)
      halt(return_pc, why);
    scs_->record(0, fault::kVectorTable);
    scs_->deactivate(exception);
    exception = exc::kHardFault;
    scs_->activate(exception);
    cpu_->set_reg(CoreReg::XPSR, (cpu_->reg(CoreReg::XPSR) & ~0x1FFU) | std::uint32_t(exception));
  }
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
  bool stacked = true; // checked by the MPU as an access of the code interrupted
  if (scs_->mpu().enabled()) {
    const int level = scs_->execution_priority(
        cpu_->reg(CoreReg::PRIMASK) & 1U, cpu_->reg(CoreReg::FAULTMASK) & 1U, cpu_->reg(CoreReg::BASEPRI));
    if (scs_->mpu().in_force(level) &&
        scs_->mpu().denied(sp, frame_size, Mpu::Access::Write, !thread || !(control & 1U))) {
      stacked = false;
      exception = stacking_fault(exception, return_pc, level);
    }
  }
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
  if (stacked &&
      !cpu_->write_memory(sp, std::span(reinterpret_cast<const std::uint8_t *>(frame), frame_size)))
    halt(return_pc, " (lockup: the exception frame does not fit in memory)");
  scs_->activate(exception);
  exclusive_open_ = false; // exception entry clears the local monitor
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
  // A branch taken just before refilled for its target, then the entry fetches the handler.
  const std::uint32_t refill = exit_.exit != BlockExit::Straight ? take_refill(return_pc & ~1U) : 0;
  cpu_->set_reg(CoreReg::PC, handler(exception, return_pc) & ~1U);
  charge_cycles(refill + kExceptionCycles);
}

void ImageEngine::on_exception_return(std::uint32_t exc_return)
{
  if (scs_->active_count() == 0) { // in Thread mode a branch like any other: the fetch faults
    cpu_->set_reg(CoreReg::PC, exc_return);
    cpu_->stop();
    return;
  }
  const int exception = scs_->current_exception();
  scs_->deactivate(exception);
  exclusive_open_ = false; // and so does the return
  ++side_effects_;
  const bool psp = exc_return & 4U;
  const bool fp = !(exc_return & 0x10U);
  const std::uint32_t frame_size = fp ? 0x68 : 0x20;
  std::uint32_t sp = psp ? cpu_->reg(CoreReg::PSP) : cpu_->reg(CoreReg::MSP);
  // Unstacked as an access of the code returned to, at its priority (the core still in
  // Handler mode, FAULTMASK read as it is).
  if (mpu_in_force(true) && scs_->mpu().denied(sp, frame_size, Mpu::Access::Read,
                                               !(exc_return & 8U) || !(cpu_->reg(CoreReg::CONTROL) & 1U))) {
    unstacking_fault(exc_return);
    return;
  }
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
  exit_ = {}; // the return's cycles include the fetch at the return address
  try {
    charge_cycles(kExceptionCycles);
  } catch (...) {
    keep_error();
  }
  // A tail-chained or a newly unmasked exception is taken at the next block.
  if (scs_->any_pending())
    stop_pending_ = true;
}

} // namespace sim
