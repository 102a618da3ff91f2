// The memory protection unit in the core's private block (0xE000ED90), as ARMv7-M's
// protected memory system architecture gives it: eight regions on the Cortex-M4, each a
// power of two from 32 bytes at a base aligned to its size, split into eight sub-regions
// (from 256 bytes up) that can each be disabled; access permissions for privileged and
// unprivileged code and execute-never. The highest-numbered region holding an address
// decides; where none does, privileged code gets the default map with PRIVDEFENA and any
// other access faults. The memory attributes (TEX, S, C, B) read back as written and change
// nothing here. The Cortex-M3 of the F103 has no MPU: its type register reads no regions
// and the other registers are not there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cortex_m.h"
#include "sim/mcu/regs/block.h"

namespace sim {

class Mpu final : public regs::TableBlock<Mpu>
{
public:
  static constexpr std::uint32_t kBase = 0xE000ED90, kSize = 0x2C;
  static constexpr unsigned kRegions = 8; // on the Cortex-M4
  enum class Access : std::uint8_t
  {
    Read,
    Write,
    Execute,
  };

  explicit Mpu(CoreModel model);
  static bool holds(std::uint32_t address) { return address - kBase < kSize; }

  // Word accesses by address; an offset no register has reads 0 and drops the write.
  std::uint32_t read(std::uint32_t address) const;
  void write(std::uint32_t address, std::uint32_t value);
  std::string_view register_name(std::uint32_t address) const;

  bool enabled() const { return ctrl_ & kEnable; }
  // Whether the regions apply at `execution_priority`: below 0 (HardFault, NMI, FAULTMASK)
  // only with HFNMIENA.
  bool in_force(int execution_priority) const
  {
    return enabled() && (execution_priority >= 0 || (ctrl_ & kHfNmiEna));
  }
  // The first address of [address, address + bytes) the regions deny, or none. The
  // private peripheral bus (0xE0000000-0xE00FFFFF) is always on the default map.
  std::optional<std::uint32_t> denied(std::uint32_t address, std::uint32_t bytes, Access access,
                                      bool privileged) const;

  void reset() override;

  // The register table's accessors.
  static std::span<const regs::Reg<Mpu>> table(CoreModel model);
  void set_ctrl(std::uint32_t now, std::uint32_t, std::uint32_t) { ctrl_ = now; }
  std::uint32_t rbar(std::uint32_t) const;
  std::uint32_t rasr(std::uint32_t) const;
  void set_rbar(std::uint32_t, std::uint32_t, std::uint32_t written);
  void set_rasr(std::uint32_t, std::uint32_t, std::uint32_t written);

private:
  static constexpr std::uint32_t kEnable = 1U << 0, kHfNmiEna = 1U << 1, kPrivDefEna = 1U << 2;
  struct Region
  {
    std::uint32_t rbar = 0, rasr = 0;
  };
  // An enabled region as the check uses it.
  struct Active
  {
    std::uint32_t base, mask; // the address bits above the region's size
    unsigned sub_shift;       // log2 of a sub-region's size; 0: no sub-regions
    std::uint8_t srd;
    std::uint8_t permits; // kPermits bits for the region's AP, execution cleared by XN
  };

  bool allows(std::uint32_t address, Access access, bool privileged) const;
  unsigned selected() const; // MPU_RNR
  void decode();

  unsigned count_; // regions: 8 or none
  std::uint32_t ctrl_ = 0;
  std::array<Region, kRegions> regions_{};
  std::array<Active, kRegions> active_{}; // the enabled ones, the highest-numbered first
  unsigned active_count_ = 0;
};

} // namespace sim
