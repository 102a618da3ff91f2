// The data access of one Thumb instruction, worked out from the registers before it runs:
// where it reads or writes, the width of each element, and what it writes back to its
// base. The image engine uses it where Unicorn does not tell: which instruction of a block
// made a faulting access, and the alignment and division checks the configuration control
// register asks for.
#pragma once

#include <cstdint>

namespace sim {

struct ThumbAccess
{
  enum class Kind : std::uint8_t
  {
    None, // no data access (or one this decoder does not know)
    Load,
    Store,
  };
  Kind kind = Kind::None;
  std::uint32_t address = 0; // the lowest byte accessed
  std::uint32_t bytes = 0;   // in all
  std::uint8_t element = 0;  // bytes of each access: 1, 2 or 4
  bool multiple = false;     // LDM, STM, PUSH, POP, LDRD, STRD: words that must be aligned
  bool exclusive = false;    // LDREX, STREX and their byte and halfword forms
  int base = -1;             // the base register of a multiple or dual access
  int writeback = -1;        // the base register written back, or -1
  std::uint32_t writeback_value = 0;
  unsigned length = 2; // of the instruction, in bytes
  bool contains(std::uint32_t a) const { return kind != Kind::None && a - address < bytes; }
};

// `regs` are R0..R14 and, at 15, the instruction's own address.
ThumbAccess decode_access(std::uint16_t hw1, std::uint16_t hw2, const std::uint32_t (&regs)[16]);

// The register holding the divisor of an SDIV or UDIV, or -1 for any other instruction.
int divisor_register(std::uint16_t hw1, std::uint16_t hw2);

} // namespace sim
