// The core cycles of Thumb instructions on the Cortex-M3 and the Cortex-M4, by class, from
// the processors' instruction timing tables (the Cortex-M3 and Cortex-M4 TRMs, the M4's
// floating-point unit in its own chapter of the latter). A block of instructions is
// walked once, when it is first decoded: its sum is what the block costs each time it
// runs. What only the run knows is left to it: the refill after a conditional branch that
// is taken (and the alignment of any branch's target), and a division's early termination.
#pragma once

#include <cstdint>

#include "cortex_m.h"

namespace sim {

// How a block ends, for the pipeline refill the block after it pays.
enum class BlockExit : std::uint8_t
{
  Straight,    // no branch: the next block follows it
  Conditional, // a branch that may not be taken (B<cc>, CBZ, CBNZ, one inside an IT block)
  Always,      // B, BL, BX, BLX, a load or a move to the PC
};

// One straight run of instructions, an instruction at a time, with the pipelining of
// neighbouring loads and stores and the folding of IT onto the instruction before it.
class TimingWalk
{
public:
  explicit TimingWalk(CoreModel model) : m4_(model == CoreModel::CortexM4F) {}
  // The cycles of the instruction `hw1` (`hw2`: its second halfword when it is 32-bit)
  // after those of this walk so far; a branch without its refill.
  unsigned step(std::uint16_t hw1, std::uint16_t hw2);
  // The last instruction's branch, if any, and its refill before the target's fetch.
  BlockExit exit() const { return exit_; }
  unsigned refill() const { return refill_; }

private:
  unsigned narrow(std::uint16_t hw);
  unsigned wide(std::uint16_t hw1, std::uint16_t hw2);
  unsigned coprocessor(std::uint16_t hw1, std::uint16_t hw2) const;
  // A load or store of one item: `load`, its base and offset registers (-1: none), the
  // register it loads, `register_offset` for a store's.
  unsigned single(bool load, int base, int offset, int loaded, bool register_offset);
  void branch(unsigned refill, bool conditional);

  bool m4_;
  bool after_load_ = false; // the instruction before was a load of one item
  int loaded_ = -1;         // and the register it loaded
  bool after_narrow_ = false;
  unsigned it_left_ = 0; // instructions still in an IT block
  BlockExit exit_ = BlockExit::Straight;
  unsigned refill_ = 0;
};

// The refill of a branch taken to `target`, whose first halfword is `hw`: `base` cycles,
// one more when the target is a 32-bit instruction across two fetch words, up to three.
unsigned branch_refill(unsigned base, std::uint32_t target, std::uint16_t hw);

// SDIV and UDIV: 2 to 12 cycles by early termination on the quotient's significant bits.
unsigned division_cycles(std::uint32_t dividend, std::uint32_t divisor, bool is_signed);
inline constexpr unsigned kDivisionMinimum = 2; // what the walk charges; the run adds the rest

// A branch to itself (B .): its one cycle and the refill of an immediate branch.
inline constexpr unsigned kSelfLoopCycles = 2;

} // namespace sim
