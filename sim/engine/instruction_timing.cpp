// Cycle counts from the Cortex-M3 TRM's instruction timings and load/store timings, the
// Cortex-M4 TRM's instruction set summary and load/store timings, and the cycle column of
// the Cortex-M4 FPU's instruction set:
//
//   data processing, MUL, shifts, extends, bit fields, IT unfolded, hints    1
//   MLA, MLS                                                                 2
//   long multiplies: M3 3-5 (UMULL/SMULL) and 4-7 (UMLAL/SMLAL) by early
//   termination, charged here at 4 and 5; M4 1, as its DSP multiplies
//   SDIV, UDIV                                       2-12, by the run (division_cycles)
//   LDR of one item 2; one after such a load, its address not from the
//   register that load wrote, 1 (pipelined); STR 1 with an immediate offset,
//   2 with a register offset, 1 after a load
//   LDRD, STRD 3; LDM, STM, PUSH, POP 1 + N; LDREX, STREX as LDR
//   taken branch, BL, BX, BLX, a write of the PC                             1 + P
//   a load of the PC (LDR, POP, LDM) 2 + P or 1 + N + P; TBB, TBH           3 + P
//   IT after a 16-bit instruction                                            0 (folded)
//   conditional branch not taken, CBZ/CBNZ not taken                         1
//   VADD, VSUB, VMUL, VNMUL, VABS, VNEG, VCMP, VCVT, VMOV, VMRS, VMSR        1
//   VMLA, VMLS, VNMLA, VNMLS, VFMA, VFMS, VFNMA, VFNMS                       3
//   VDIV, VSQRT                                                              14
//   VLDR, VSTR 2; VMOV of two core registers 2; VLDM, VSTM, VPUSH, VPOP      1 + N
//
// P is the pipeline refill, 1 to 3 cycles in the manuals by the target's alignment and
// width and by whether the core could fetch the target early: here 1 for a branch to an
// immediate address (fetched from the decode stage), 2 for one through a register, 3 for
// a load of the PC (the manuals' "three cycles for the pipeline reload"), one more for a
// 32-bit target across two fetch words, at most 3.
#include "instruction_timing.h"

#include <algorithm>
#include <bit>

namespace sim {
namespace {

constexpr unsigned kImmediateRefill = 1, kRegisterRefill = 2, kLoadRefill = 3;

bool is_wide(std::uint16_t hw) { return (hw >> 11) >= 0x1D; }
unsigned count(std::uint32_t list) { return unsigned(std::popcount(list)); }

} // namespace

unsigned branch_refill(unsigned base, std::uint32_t target, std::uint16_t hw)
{
  const unsigned split = is_wide(hw) && (target & 2U) ? 1U : 0U;
  return std::min(base + split, 3U);
}

// The quotient's significant bits, 0 to 32, spread evenly over the manuals' 2 to 12
// cycles: they give the range and that it ends early by the operands' leading bits.
unsigned division_cycles(std::uint32_t dividend, std::uint32_t divisor, bool is_signed)
{
  if (divisor == 0)
    return kDivisionMinimum;
  std::uint32_t n = dividend, d = divisor;
  if (is_signed) {
    n = std::int32_t(dividend) < 0 ? 0U - dividend : dividend;
    d = std::int32_t(divisor) < 0 ? 0U - divisor : divisor;
  }
  const unsigned bits = 32U - unsigned(std::countl_zero(n / d));
  return kDivisionMinimum + (bits * 10U + 31U) / 32U;
}

void TimingWalk::branch(unsigned refill, bool conditional)
{
  exit_ = conditional ? BlockExit::Conditional : BlockExit::Always;
  refill_ = refill;
}

unsigned TimingWalk::single(bool load, int base, int offset, int loaded, bool register_offset)
{
  // Its address phase overlaps the data phase of a load just before, unless it needs
  // what that load brings.
  const bool pipelined = after_load_ && loaded_ != base && loaded_ != offset;
  unsigned cycles = load ? 2U : register_offset ? 2U : 1U;
  if (pipelined && cycles > 1)
    --cycles;
  after_load_ = load;
  loaded_ = loaded;
  return cycles;
}

unsigned TimingWalk::step(std::uint16_t hw1, std::uint16_t hw2)
{
  const bool conditional = it_left_ != 0;
  const bool was_narrow = after_narrow_;
  exit_ = BlockExit::Straight;
  refill_ = 0;
  // Each class says whether it is a load of one item (single()), for the next.
  unsigned cycles = 0;
  if (is_wide(hw1)) {
    cycles = wide(hw1, hw2);
    after_narrow_ = false;
  } else if ((hw1 & 0xFF00U) == 0xBF00U && (hw1 & 0xFU) != 0) { // IT
    cycles = was_narrow ? 0U : 1U;
    it_left_ = 4U - unsigned(std::countr_zero(unsigned(hw1 & 0xFU))) + 1U; // this one too
    after_load_ = after_narrow_ = false;
  } else {
    cycles = narrow(hw1);
    after_narrow_ = exit_ == BlockExit::Straight;
  }
  if (exit_ == BlockExit::Always && conditional)
    exit_ = BlockExit::Conditional;
  if (it_left_ != 0)
    --it_left_;
  return cycles;
}

unsigned TimingWalk::narrow(std::uint16_t hw)
{
  const unsigned r_lo = hw & 7U, rn = (hw >> 3) & 7U;
  if ((hw >> 11) == 0x09U) // LDR (literal)
    return single(true, 15, -1, int((hw >> 8) & 7U), false);
  if ((hw >> 12) == 0x5U) { // register offset
    const unsigned op = (hw >> 9) & 7U;
    return single(op >= 3, int(rn), int((hw >> 6) & 7U), int(r_lo), true);
  }
  if ((hw >> 12) == 0x6U || (hw >> 12) == 0x7U || (hw >> 12) == 0x8U) // immediate offset
    return single(hw & 0x0800U, int(rn), -1, int(r_lo), false);
  if ((hw >> 12) == 0x9U) // SP-relative
    return single(hw & 0x0800U, 13, -1, int((hw >> 8) & 7U), false);
  after_load_ = false;
  if ((hw & 0xFE00U) == 0xB400U) // PUSH
    return 1U + count(hw & 0x1FFU);
  if ((hw & 0xFE00U) == 0xBC00U) { // POP
    if (hw & 0x100U)
      branch(kLoadRefill, false);
    return 1U + count(hw & 0x1FFU);
  }
  if ((hw >> 12) == 0xCU) // STM, LDM
    return 1U + count(hw & 0xFFU);
  if ((hw & 0xF000U) == 0xD000U && (hw & 0x0E00U) != 0x0E00U) { // B<cc>
    branch(kImmediateRefill, true);
    return 1;
  }
  if ((hw & 0xF800U) == 0xE000U) { // B
    branch(kImmediateRefill, false);
    return 1;
  }
  if ((hw & 0xF500U) == 0xB100U) { // CBZ, CBNZ
    branch(kImmediateRefill, true);
    return 1;
  }
  if ((hw & 0xFF00U) == 0x4700U) { // BX, BLX
    branch(kRegisterRefill, false);
    return 1;
  }
  if ((hw & 0xFC00U) == 0x4400U && (hw & 0x0300U) != 0x0100U) { // ADD, MOV of the high registers
    if ((hw & 7U) + ((hw >> 4) & 8U) == 15U)
      branch(kRegisterRefill, false);
    return 1;
  }
  return 1; // data processing, MULS, extends, reverses, CPS, hints, SVC and BKPT
}

unsigned TimingWalk::wide(std::uint16_t hw1, std::uint16_t hw2)
{
  const int rn = hw1 & 0xF;
  if ((hw1 & 0xFE00U) == 0xF800U) { // load or store of one item
    const bool load = hw1 & 0x10U;
    const int rt = hw2 >> 12;
    const bool register_offset = !(hw1 & 0x80U) && rn != 15 && (hw2 & 0x0FC0U) == 0;
    const int offset = register_offset ? int(hw2 & 0xFU) : -1;
    if (load && rt == 15) {
      if (((hw1 >> 5) & 3U) != 2U) { // PLD, PLI: a hint
        after_load_ = false;
        return 1;
      }
      after_load_ = false;
      branch(kLoadRefill, false);
      return 2;
    }
    return single(load, rn, offset, rt, register_offset);
  }
  if ((hw1 & 0xFE40U) == 0xE840U) { // exclusive, dual, table branch
    const unsigned top = hw1 & 0xFFF0U;
    if (top == 0xE840U || top == 0xE850U) // STREX, LDREX: pipelined as a load
      return single(true, rn, -1, int(top == 0xE850U ? hw2 >> 12 : (hw2 >> 8) & 0xFU), false);
    if (top == 0xE8D0U && (hw2 & 0xFFE0U) == 0xF000U) { // TBB, TBH: the load, the add
      after_load_ = false;
      branch(kLoadRefill, false);
      return 3;
    }
    if (top == 0xE8C0U || top == 0xE8D0U) // the byte and halfword exclusives
      return single(true, rn, -1, int(top == 0xE8D0U ? hw2 >> 12 : hw2 & 0xFU), false);
    after_load_ = false;
    return 3; // LDRD, STRD
  }
  after_load_ = false;
  if ((hw1 & 0xFE40U) == 0xE800U) { // LDM, STM
    if ((hw1 & 0x10U) && (hw2 & 0x8000U))
      branch(kLoadRefill, false);
    return 1U + count(hw2);
  }
  if ((hw1 & 0xEC00U) == 0xEC00U) // coprocessor
    return coprocessor(hw1, hw2);
  if ((hw1 & 0xF800U) == 0xF000U && (hw2 & 0x8000U)) { // branches and control
    if ((hw2 & 0x5000U) != 0) {                        // B.W, BL
      branch(kImmediateRefill, false);
      return 1;
    }
    if (((hw1 >> 6) & 0xEU) != 0xEU) { // B<cc>.W
      branch(kImmediateRefill, true);
      return 1;
    }
    if ((hw1 & 0xFFF0U) == 0xF3B0U && (hw2 & 0xFFF0U) == 0x8F60U) // ISB: a refill
      return 1U + kRegisterRefill;
    return 1; // MSR, MRS, hints, DMB, DSB, CLREX
  }
  if ((hw1 & 0xFF80U) == 0xFB00U) { // multiplies
    if (((hw1 >> 4) & 7U) == 0 && ((hw2 >> 4) & 3U) <= 1U)
      return (hw2 >> 12) == 15U && ((hw2 >> 4) & 3U) == 0 ? 1U : 2U; // MUL; MLA, MLS
    return 1; // the M4's multiply-accumulates of halfwords and of dual halfwords
  }
  if ((hw1 & 0xFF80U) == 0xFB80U) { // long multiplies, divisions
    const unsigned op1 = (hw1 >> 4) & 7U;
    if (op1 == 1 || op1 == 3)
      return kDivisionMinimum;
    if (m4_)
      return 1;
    return op1 == 0 || op1 == 2 ? 4U : 5U; // UMULL, SMULL; UMLAL, SMLAL
  }
  return 1; // data processing
}

unsigned TimingWalk::coprocessor(std::uint16_t hw1, std::uint16_t hw2) const
{
  if ((hw2 & 0x0E00U) != 0x0A00U || (hw1 & 0x1000U))
    return 1;                     // not the floating-point unit's: a fault on both chips
  if ((hw1 & 0xFFE0U) == 0xEC40U) // VMOV between two core and two single registers
    return 2;
  if ((hw1 & 0xFE00U) == 0xEC00U || (hw1 & 0xFE00U) == 0xED00U) {
    if ((hw1 & 0xFF20U) == 0xED00U) // VLDR, VSTR
      return 2;
    return 1U + (hw2 & 0xFFU); // VLDM, VSTM, VPUSH, VPOP: N words
  }
  if (hw2 & 0x10U)
    return 1; // VMOV to and from the core registers, VMRS, VMSR
  const unsigned opc1 = (hw1 >> 4) & 0xBU, opc2 = hw1 & 0xFU, opc3 = (hw2 >> 6) & 3U;
  switch (opc1) {
  case 0x0: // VMLA, VMLS
  case 0x1: // VNMLA, VNMLS
  case 0x9: // VFNMA, VFNMS
  case 0xA: // VFMA, VFMS
    return 3;
  case 0x8: // VDIV
    return 14;
  case 0xB:
    return opc2 == 1 && opc3 == 3 ? 14U : 1U; // VSQRT; VMOV, VABS, VNEG, VCMP, VCVT
  default:
    return 1; // VMUL, VNMUL, VADD, VSUB
  }
}

} // namespace sim
