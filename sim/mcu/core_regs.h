// The core's interrupt masks and the small register blocks kept as words, and the backup domain.
#pragma once

#include <array>
#include <cstdint>

#include "sim/core/virtual_clock.h"

namespace sim {

// Interrupt masks, priority grouping and the register blocks the board sources write.
struct CoreRegs
{
  bool primask = false;
  bool faultmask = false;
  std::uint32_t priority_group = 0;
  std::uint8_t systick_priority = 0;
  std::array<std::uint32_t, 35> scb{};         // up to CPACR at 0x88
  std::array<std::uint32_t, 8> afio{};         // F1 alternate-function I/O block
  std::array<std::uint32_t, 2> pwr{0x4000, 0}; // F4 power control: CR (voltage scale 1), CSR
  std::array<std::uint32_t, 9> syscfg{};       // F4 system configuration block (index = offset / 4)
  bool masked() const { return primask || faultmask; }
  void reset() { *this = CoreRegs{}; }
};

// The backup domain (RCC_BDCR, the low-speed crystal, the RTC and the backup registers):
// kept across system resets, cleared at power-on and by RCC's backup-domain reset (BDRST).
struct BackupDomain
{
  std::uint32_t bdcr = 0;               // RCC_BDCR as written
  Time lse_ready_at = kNever;           // LSEON's crystal start-up
  std::array<std::uint32_t, 42> data{}; // BKP_DR1..DR42 (F1), RTC_BKP0R..BKP19R (F4)
  std::uint32_t resets = 0;             // backup-domain resets so far, for the RTC's words
  void reset()
  {
    const std::uint32_t n = resets;
    *this = BackupDomain{};
    resets = n + 1;
  }
};

} // namespace sim
