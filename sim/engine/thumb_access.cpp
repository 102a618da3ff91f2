// Encodings from the ARMv7-M Architecture Reference Manual, A5.2 (16-bit) and A5.3
// (32-bit): loads and stores of one item, of several, the dual and exclusive forms, the
// table branches and the floating-point transfers.
#include "thumb_access.h"

#include <bit>

namespace sim {
namespace {

using Kind = ThumbAccess::Kind;

// Describes one transfer: `bytes` is the whole span in memory, `element` the size of each item in
// it, and `length` the instruction's own size, 2 or 4.
ThumbAccess access(Kind kind, std::uint32_t address, std::uint32_t bytes, std::uint8_t element,
                   unsigned length)
{
  ThumbAccess a;
  a.kind = kind;
  a.address = address;
  a.bytes = bytes;
  a.element = element;
  a.length = length;
  return a;
}

// The base register is recorded in any case, but the writeback fields are set only when the
// instruction updates it.
ThumbAccess multiple(ThumbAccess a, int base, bool writes_back, std::uint32_t value)
{
  a.multiple = true;
  a.base = base;
  if (writes_back) {
    a.writeback = base;
    a.writeback_value = value;
  }
  return a;
}

// The PC as an operand: the instruction's address + 4, word-aligned for literals.
std::uint32_t literal_base(const std::uint32_t (&r)[16]) { return (r[15] + 4U) & ~3U; }

// Works from the registers before the instruction runs. An encoding that matches none of the forms
// returns a default ThumbAccess.
ThumbAccess narrow(std::uint16_t hw, const std::uint32_t (&r)[16])
{
  const std::uint32_t rn = r[(hw >> 3) & 7U], imm5 = (hw >> 6) & 31U;
  const Kind load_or_store = (hw & 0x0800U) ? Kind::Load : Kind::Store;
  if ((hw >> 11) == 0x09U) // LDR (literal)
    return access(Kind::Load, literal_base(r) + (hw & 0xFFU) * 4U, 4, 4, 2);
  if ((hw >> 12) == 0x5U) { // register offset
    // Indexed by the opcode field: STR, STRH, STRB, LDRSB, LDR, LDRH, LDRB, LDRSH. The first three
    // are the stores.
    static constexpr std::uint8_t kSizes[] = {4, 2, 1, 1, 4, 2, 1, 2};
    const unsigned op = (hw >> 9) & 7U;
    return access(op < 3 ? Kind::Store : Kind::Load, rn + r[(hw >> 6) & 7U], kSizes[op], kSizes[op], 2);
  }
  if ((hw >> 12) == 0x6U) // STR/LDR (immediate)
    return access(load_or_store, rn + imm5 * 4U, 4, 4, 2);
  if ((hw >> 12) == 0x7U) // STRB/LDRB
    return access(load_or_store, rn + imm5, 1, 1, 2);
  if ((hw >> 12) == 0x8U) // STRH/LDRH
    return access(load_or_store, rn + imm5 * 2U, 2, 2, 2);
  if ((hw >> 12) == 0x9U) // SP-relative
    return access(load_or_store, r[13] + (hw & 0xFFU) * 4U, 4, 4, 2);
  // Nine bits are counted, as bit 8 adds LR to a PUSH and PC to a POP. PUSH {r4, r5, lr} gives 3,
  // so the span starts at SP - 12.
  const std::uint32_t n = std::uint32_t(std::popcount(unsigned(hw & 0x1FFU)));
  if ((hw & 0xFE00U) == 0xB400U) // PUSH
    return multiple(access(Kind::Store, r[13] - 4U * n, 4U * n, 4, 2), 13, true, r[13] - 4U * n);
  if ((hw & 0xFE00U) == 0xBC00U) // POP
    return multiple(access(Kind::Load, r[13], 4U * n, 4, 2), 13, true, r[13] + 4U * n);
  if ((hw >> 12) == 0xCU) { // STM/LDM
    const unsigned base = (hw >> 8) & 7U;
    const std::uint32_t words = std::uint32_t(std::popcount(unsigned(hw & 0xFFU)));
    // An LDM whose list holds its own base keeps the loaded value, so there is no writeback; STM
    // always writes back.
    const bool back = load_or_store == Kind::Store || !((hw >> base) & 1U);
    return multiple(access(load_or_store, r[base], 4U * words, 4, 2), int(base), back, r[base] + 4U * words);
  }
  return {};
}

ThumbAccess wide(std::uint16_t hw1, std::uint16_t hw2, const std::uint32_t (&r)[16])
{
  const unsigned base = hw1 & 0xFU;
  // The PC stays unaligned here, as the table branches need it; the literal forms below use
  // literal_base() instead.
  const std::uint32_t rn = base == 15 ? r[15] + 4U : r[base];
  const Kind load_or_store = (hw1 & 0x10U) ? Kind::Load : Kind::Store;
  const bool writes_back = hw1 & 0x20U;
  if ((hw1 & 0xFE40U) == 0xE800U) { // LDM/STM, IA or DB
    const unsigned op = (hw1 >> 7) & 3U;
    const std::uint32_t span = 4U * std::uint32_t(std::popcount(unsigned(hw2)));
    if (op != 1 && op != 2)
      return {};
    // The lowest address of the span in both directions. DB of three words from 0x20001000 covers
    // 0x20000FF4 up to the base, and writes 0x20000FF4 back.
    const std::uint32_t low = op == 1 ? rn : rn - span;
    return multiple(access(load_or_store, low, span, 4, 4), int(base), writes_back,
                    op == 1 ? rn + span : rn - span);
  }
  if ((hw1 & 0xFE40U) == 0xE840U) {
    const bool p = hw1 & 0x100U, u = hw1 & 0x80U;
    // With neither pre-indexing nor writeback, this space holds no LDRD or STRD.
    if (!p && !writes_back) { // exclusives and table branches
      ThumbAccess a;
      if ((hw1 & 0xFFE0U) == 0xE840U) {
        a = access(load_or_store, rn + (hw2 & 0xFFU) * 4U, 4, 4, 4);
      } else if ((hw1 & 0xFFE0U) == 0xE8C0U) {
        const unsigned op3 = (hw2 >> 4) & 0xFU;
        // op3 is both the index shift and the size less one: TBB reads one byte at rn + rm, TBH
        // two bytes at rn + 2 * rm. Returned before the exclusive mark is set.
        if (load_or_store == Kind::Load && (op3 == 0 || op3 == 1)) // TBB, TBH
          return access(Kind::Load, rn + (r[hw2 & 0xFU] << op3), 1U + op3, std::uint8_t(1U + op3), 4);
        if (op3 != 4 && op3 != 5)
          return {};
        a = access(load_or_store, rn, op3 == 4 ? 1 : 2, op3 == 4 ? 1 : 2, 4);
      } else {
        return {};
      }
      a.exclusive = true;
      return a;
    }
    const std::uint32_t imm = (hw2 & 0xFFU) * 4U;
    const std::uint32_t from = base == 15 ? literal_base(r) : rn;
    const std::uint32_t offset = u ? from + imm : from - imm;
    // Post-indexed forms access the unchanged base and write the offset address back; the others
    // access the offset address itself.
    return multiple(access(load_or_store, p ? offset : from, 8, 4, 4), int(base), writes_back, offset);
  }
  if ((hw1 & 0xFE00U) == 0xF800U) { // one item
    const unsigned size = (hw1 >> 5) & 3U;
    if (size == 3)
      return {};
    const std::uint8_t bytes = std::uint8_t(1U << size);
    const unsigned rt = (hw2 >> 12) & 0xFU;
    // A word load into the PC is a real load that branches, so only byte and halfword sizes count
    // as hints.
    if (load_or_store == Kind::Load && rt == 15 && size < 2)
      return {}; // PLD, PLI: hints
    // Must come before the immediate forms, because for a PC base bit 7 is the sign of the offset,
    // not the choice of form.
    if (base == 15) {
      const std::uint32_t imm = hw2 & 0xFFFU;
      return access(Kind::Load, (hw1 & 0x80U) ? literal_base(r) + imm : literal_base(r) - imm, bytes, bytes,
                    4);
    }
    if (hw1 & 0x80U)
      return access(load_or_store, rn + (hw2 & 0xFFFU), bytes, bytes, 4);
    if (hw2 & 0x800U) { // 8-bit immediate, pre- or post-indexed
      const std::uint32_t imm = hw2 & 0xFFU;
      const std::uint32_t offset = (hw2 & 0x200U) ? rn + imm : rn - imm;
      // LDR r0, [r1], #4 has bit 10 clear: it reads at r1 and writes r1 + 4 back.
      ThumbAccess a = access(load_or_store, (hw2 & 0x400U) ? offset : rn, bytes, bytes, 4);
      if (hw2 & 0x100U) {
        a.writeback = int(base);
        a.writeback_value = offset;
      }
      return a;
    }
    if ((hw2 & 0x0FC0U) == 0)
      return access(load_or_store, rn + (r[hw2 & 0xFU] << ((hw2 >> 4) & 3U)), bytes, bytes, 4);
    return {};
  }
  if ((hw1 & 0xFF20U) == 0xED00U && ((hw2 >> 9) & 7U) == 5U) { // VLDR, VSTR
    const std::uint32_t imm = (hw2 & 0xFFU) * 4U;
    const std::uint32_t from = base == 15 ? literal_base(r) : rn;
    // A double is 8 bytes but keeps an element of 4, as two words.
    const std::uint32_t bytes = (hw2 & 0x100U) ? 8 : 4;
    return access(load_or_store, (hw1 & 0x80U) ? from + imm : from - imm, bytes, 4, 4);
  }
  if ((hw1 & 0xFE00U) == 0xEC00U && ((hw2 >> 9) & 7U) == 5U) { // VLDM, VSTM, VPUSH, VPOP
    const bool p = hw1 & 0x100U, u = hw1 & 0x80U;
    if (p == u)
      return {}; // VMOV between core and floating-point registers, or VLDR/VSTR above
    // The immediate counts words, whether the registers are singles or doubles: VPUSH {d8-d9} has
    // 4 and spans 16 bytes.
    const std::uint32_t span = (hw2 & 0xFFU) * 4U;
    const std::uint32_t low = u ? rn : rn - span;
    return multiple(access(load_or_store, low, span, 4, 4), int(base), writes_back,
                    u ? rn + span : rn - span);
  }
  return {};
}

} // namespace

ThumbAccess decode_access(std::uint16_t hw1, std::uint16_t hw2, const std::uint32_t (&regs)[16])
{
  // Top five bits of 0x1D, 0x1E or 0x1F mark a 32-bit instruction; for the others `hw2` is not
  // looked at.
  if ((hw1 >> 11) >= 0x1DU)
    return wide(hw1, hw2, regs);
  return narrow(hw1, regs);
}

// Matches SDIV and UDIV and gives the number of the register that holds the divisor, not its
// value; -1 stands for any other instruction.
int divisor_register(std::uint16_t hw1, std::uint16_t hw2)
{
  if (((hw1 & 0xFFF0U) == 0xFB90U || (hw1 & 0xFFF0U) == 0xFBB0U) && (hw2 & 0xF0F0U) == 0xF0F0U)
    return hw2 & 0xF;
  return -1;
}

} // namespace sim
