// A microcontroller of one family seen through its peripheral registers, as the core of
// a chip image sees it: word accesses at the blocks' addresses, virtual time advanced by
// hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/virtual_clock.h"
#include "sim/mcu/mcu.h"
#include "sim/mcu/regs/register_space.h"

namespace regs_test {

struct Chip
{
  explicit Chip(sim::Family family) : mcu(family, clock), regs(mcu) {}
  std::uint32_t rd(std::uint32_t address) { return regs.read(address, 4, 0x08000100); }
  void wr(std::uint32_t address, std::uint32_t value) { regs.write(address, 4, value, 0x08000100); }
  void set(std::uint32_t address, std::uint32_t bits) { wr(address, rd(address) | bits); }
  void clear(std::uint32_t address, std::uint32_t bits) { wr(address, rd(address) & ~bits); }
  // Lets virtual time run to `t` (no event is pending in these tests but SysTick's).
  void at(sim::Time t) { clock.advance_to(t); }
  sim::Time now() const { return clock.now(); }

  sim::VirtualClock clock;
  sim::Mcu mcu;
  sim::regs::RegisterSpace regs;
};

// Addresses of both families.
namespace f1 {
constexpr std::uint32_t kRcc = 0x40021000, kFlash = 0x40022000, kAfio = 0x40010000;
constexpr std::uint32_t gpio(int port) { return 0x40010800U + 0x400U * std::uint32_t(port); }
constexpr std::uint32_t kUsart1 = 0x40013800;
// Clock enables: AHBENR, APB2ENR, APB1ENR.
constexpr std::uint32_t kAhbEnr = kRcc + 0x14, kApb2Enr = kRcc + 0x18, kApb1Enr = kRcc + 0x1C;
} // namespace f1
namespace f4 {
constexpr std::uint32_t kRcc = 0x40023800, kFlash = 0x40023C00, kPwr = 0x40007000;
constexpr std::uint32_t gpio(int port) { return 0x40020000U + 0x400U * std::uint32_t(port); }
constexpr std::uint32_t kUsart1 = 0x40011000;
constexpr std::uint32_t kAhb1Enr = kRcc + 0x30, kAhb3Enr = kRcc + 0x38, kApb1Enr = kRcc + 0x40,
                        kApb2Enr = kRcc + 0x44;
} // namespace f4
constexpr std::uint32_t kFsmc = 0xA0000000, kTim6 = 0x40001000, kUsart2 = 0x40004400, kUsart3 = 0x40004800;

} // namespace regs_test
