// The image engine's side of the memory protection unit: while MPU_CTRL.ENABLE is set, a
// check before every instruction (the hook UNALIGN_TRP also uses) of its fetch and of its
// data access, worked out from the registers, so that a denied access faults before it is
// made with the instruction's own address stacked; and the checks of exception entry's
// stacking and of the return's unstacking. With the MPU off none of this runs.
#include "image_engine_internal.h"

#include <algorithm>

namespace sim {
using namespace image_layout;

// Handler mode, or Thread mode with CONTROL.nPRIV clear.
bool ImageEngine::privileged() const
{
  return scs_->active_count() > 0 || !(cpu_->reg(CoreReg::CONTROL) & 1U);
}

// FAULTMASK is read while the core is privileged, and taken as last read otherwise (a
// moment in Handler mode for each unprivileged instruction would halve the speed):
// unprivileged code cannot change it.
bool ImageEngine::mpu_in_force(bool privileged)
{
  const Mpu &mpu = scs_->mpu();
  if (!mpu.enabled())
    return false;
  if (mpu.in_force(-1)) // HFNMIENA: at any priority
    return true;
  if (scs_->execution_priority(false, false, 0) < 0)
    return false; // in HardFault or NMI
  if (privileged)
    faultmask_ = cpu_->reg(CoreReg::FAULTMASK) & 1U;
  return !faultmask_;
}

// Before the instruction at `pc`: true stops the core before it, and the run loop raises the
// MemManage fault kept in mpu_fault_.
bool ImageEngine::mpu_check(std::uint32_t pc)
{
  if (mpu_fault_.cfsr != 0 || check_fault_ != 0 || failed_store_ != kNoAddress)
    return false; // the core stops before this instruction already
  const bool priv = privileged();
  if (!mpu_in_force(priv))
    return false;
  const Mpu &mpu = scs_->mpu();
  const std::uint16_t hw1 = fetch16(pc);
  const std::uint16_t hw2 = is_wide(hw1) ? fetch16(pc + 2) : 0;
  if (mpu.denied(pc, is_wide(hw1) ? 4 : 2, Mpu::Access::Execute, priv)) {
    mpu_fault_ = {fault::kInstructionAccess, 0, pc};
    return true;
  }
  static constexpr std::uint32_t kNoRegs[16] = {};
  if (decode_access(hw1, hw2, kNoRegs).kind == ThumbAccess::Kind::None)
    return false;
  std::uint32_t regs[16];
  std::uint32_t state[CortexM::kStateRegs];
  cpu_->read_state(state);
  std::copy(state, state + 15, regs);
  regs[15] = pc;
  const ThumbAccess a = decode_access(hw1, hw2, regs);
  const std::uint32_t align = a.multiple && a.base != 13 ? 4U : scs_->unaligned_trap() ? a.element : 1U;
  if (align > 1 && (a.address & (align - 1)) != 0)
    return false; // the alignment fault comes first
  // LDRT, STRT and their byte and halfword forms access as unprivileged code does.
  const bool unprivileged_form =
      (hw1 & 0xFE80U) == 0xF800U && (hw1 & 0xFU) != 15 && (hw2 & 0x0F00U) == 0x0E00U;
  const auto at = mpu.denied(a.address, a.bytes,
                             a.kind == ThumbAccess::Kind::Store ? Mpu::Access::Write : Mpu::Access::Read,
                             priv && !unprivileged_form);
  if (!at)
    return false;
  mpu_fault_ = {fault::kDataAccess | fault::kMmarValid, *at, pc};
  return true;
}

// The exception to enter when stacking the frame for `exception` broke the MPU's rules
// (MSTKERR; the frame is not written, the stack pointer moved all the same): MemManage,
// or HardFault when it is disabled, taken first when it is more urgent than `exception`,
// which then waits; else after it.
int ImageEngine::stacking_fault(int exception, std::uint32_t return_pc, int level)
{
  scs_->record(fault::kStacking, 0);
  note_fault(exc::kMemManage, fault::kStacking, 0, return_pc);
  int derived = exc::kMemManage;
  if (!scs_->enabled_fault(derived)) {
    derived = exc::kHardFault;
    scs_->record(0, fault::kForced);
  }
  if (derived == exception)
    return exception;
  if (derived == exc::kHardFault && level <= -1)
    halt(return_pc, " (lockup: a fault stacking for a fault handler)");
  if (scs_->group_priority(derived) < scs_->group_priority(exception)) {
    scs_->set_pending(exception);
    return derived;
  }
  scs_->set_pending(derived);
  return exception;
}

// An exception return whose frame the MPU denies (MUNSTKERR): nothing is popped, and
// MemManage (or HardFault) is tail-chained, to return through the same EXC_RETURN.
void ImageEngine::unstacking_fault(std::uint32_t exc_return)
{
  scs_->record(fault::kUnstacking, 0);
  note_fault(exc::kMemManage, fault::kUnstacking, 0, exc_return);
  const int level = scs_->execution_priority(cpu_->reg(CoreReg::PRIMASK) & 1U,
                                             cpu_->reg(CoreReg::FAULTMASK) & 1U, cpu_->reg(CoreReg::BASEPRI));
  int e = exc::kMemManage;
  if (!scs_->enabled_fault(e) || scs_->group_priority(e) >= level) {
    e = exc::kHardFault;
    scs_->record(0, fault::kForced);
  }
  if (level <= -1) {
    halted_ = true;
    halt_pc_ = exc_return;
    halt_why_ = " (lockup: a fault unstacking from a fault handler)";
    cpu_->stop();
    return;
  }
  scs_->activate(e);
  ++stats_.exceptions;
  ++side_effects_;
  const std::uint32_t xpsr = cpu_->reg(CoreReg::XPSR);
  cpu_->set_reg(CoreReg::XPSR, (xpsr & 0xF8000000U) | kThumbBit | std::uint32_t(e));
  cpu_->set_reg(CoreReg::CONTROL, cpu_->reg(CoreReg::CONTROL) & ~6U);
  cpu_->set_reg(CoreReg::LR, exc_return);
  try {
    cpu_->set_reg(CoreReg::PC, handler(e, exc_return) & ~1U);
    charge_cycles(kExceptionCycles);
  } catch (...) {
    keep_error();
  }
}

} // namespace sim
