/*
 * Derives the clocks from the oscillator, PLL and divider settings, and keeps the peripheral
 * enable bits. Frequencies are computed at each call from the public state, so a changed setting
 * shows at the next query without any update step.
 */
#include "clock_tree.h"

namespace sim {

ClockTree::ClockTree(Family family) : family_(family)
{
  // Enables and accelerators that are on at reset: F1 SRAM and flash interface clocks and
  // the prefetch buffer; F4 core-coupled memory clock.
  if (family == Family::F1) {
    enable_regs[0x14 / 4] = 0x14;
    prefetch = true;
  } else {
    enable_regs[0x30 / 4] = 0x00100000;
  }
}

void ClockTree::reset()
{
  // The assignment below replaces the whole object, so the board's property is saved across it.
  const bool crystal = crystal_works;
  const Family family = family_;
  *this = ClockTree(family);
  crystal_works = crystal;
}

Rate ClockTree::pll() const
{
  const Rate in = pll_from_hse ? Rate(kCrystalHz) : Rate(hsi_hz());
  if (family_ == Family::F1) {
    const Rate src = pll_from_hse ? (hse_prediv2 ? in / 2 : in) : in / 2;
    return src * pll_mul;
  }
  if (pllm == 0 || pllp == 0)
    return {};
  // The F4 reset values with HSI give 16 MHz / 16 * 192 / 2 = 96 MHz.
  return in / pllm * plln / pllp;
}

Time ClockTree::pll_lock_time() const
{
  if (!pll_on)
    return kNever;
  if (pll_from_hse)
    return std::max(pll_ready_at, hse_ready_time());
  return hsi_on ? pll_ready_at : kNever;
}

Rate ClockTree::source(int source) const
{
  switch (source) {
  case 1:
    return kCrystalHz;
  case 2:
    return pll();
  default:
    return hsi_hz();
  }
}

bool ClockTree::enabled(std::uint32_t code) const
{
  // A code holds the register's byte offset above bit 8 and the bit number in its low five bits:
  // 0x1C11 is bit 17 of word 7.
  const std::uint32_t offset = code >> 8, bit = code & 0x1F;
  return offset / 4 < enable_regs.size() && ((enable_regs[offset / 4] >> bit) & 1U);
}

void ClockTree::enable(std::uint32_t code)
{
  const std::uint32_t offset = code >> 8, bit = code & 0x1F;
  if (offset / 4 < enable_regs.size())
    enable_regs[offset / 4] |= 1U << bit;
}

} // namespace sim
