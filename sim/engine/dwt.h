// The data watchpoint and trace unit at 0xE0001000, as firmware measures itself with it
// (ARMv7-M ARM C1.8, the Cortex-M3 and Cortex-M4 TRMs): CYCCNT counts the core's cycles
// while DEMCR.TRCENA and CTRL.CYCCNTENA are both set, counts on from any value written
// and wraps at 2^32; CTRL reads the four comparators and the counters both cores have.
// The profiling counters and the comparators keep what is written and count or match
// nothing; PCSR reads the address of the instruction reading it. With TRCENA clear the
// unit reads as zero and ignores writes, as the architecture allows (writes before
// TRCENA are lost on the chips too). Reset at power-on only: a system reset keeps it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace sim {

class Dwt
{
public:
  static constexpr std::uint32_t kBase = 0xE0001000, kSize = 0x1000;

  void power_on() { *this = Dwt{}; }
  // The register at `address`, read or written by the instruction at `pc` when the core
  // has run `cycle` cycles since power-on.
  std::uint32_t read(std::uint32_t address, std::uint64_t cycle, std::uint32_t pc) const;
  void write(std::uint32_t address, std::uint32_t value, std::uint64_t cycle);
  // DEMCR.TRCENA as it is from `cycle` on.
  void set_trace(bool on, std::uint64_t cycle);
  // The register's name ("DWT.CYCCNT"), or empty for an offset the unit does not have.
  std::string_view name(std::uint32_t address) const;

private:
  bool counting() const { return trace_ && (ctrl_ & kCycCntEna); }
  std::uint32_t cyccnt(std::uint64_t cycle) const
  {
    return counting() ? std::uint32_t(base_ + cycle) : held_;
  }
  // Around a change of whether it counts: the count is kept across it.
  void hold(std::uint64_t cycle) { held_ = cyccnt(cycle); }
  void resume(std::uint64_t cycle) { base_ = held_ - std::uint32_t(cycle); }

  static constexpr std::uint32_t kCycCntEna = 1U;
  bool trace_ = false;
  std::uint32_t ctrl_ = 0;
  std::uint32_t held_ = 0;                      // CYCCNT while it does not count
  std::uint32_t base_ = 0;                      // while it counts: CYCCNT minus the cycle, modulo 2^32
  std::array<std::uint8_t, 5> counters_{};      // CPICNT, EXCCNT, SLEEPCNT, LSUCNT, FOLDCNT
  std::array<std::uint32_t, 12> comparators_{}; // COMP, MASK and FUNCTION of each of four
};

} // namespace sim
