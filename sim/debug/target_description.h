// The core's registers as the debugger numbers them, and the target description XML
// that tells it so (M-profile general registers and xPSR; on the M4 the FPU's d0-d15,
// of which the debugger makes s0-s31, and FPSCR; then the system registers: the two stack
// pointers, the masks and CONTROL, which both cores have).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sim/debug/debug_target.h"

namespace sim::debug {

namespace reg {
inline constexpr int kSp = 13;
inline constexpr int kLr = 14;
inline constexpr int kPc = 15;
inline constexpr int kXpsr = 16;
inline constexpr int kD0 = 17; // d0..d15: 17..32
inline constexpr int kFpscr = 33;
// The system registers follow the last of the above the core has, in this order.
enum class System : std::uint8_t
{
  Msp,
  Psp,
  Primask,
  Basepri,
  Faultmask,
  Control,
};
inline constexpr int kSystemCount = 6;
inline constexpr int first_system(CoreModel core)
{
  return core == CoreModel::CortexM4 ? kFpscr + 1 : kXpsr + 1;
}
inline constexpr int system(CoreModel core, System r) { return first_system(core) + int(r); }
} // namespace reg

// Number of registers of the core, and each one's size in bytes (0 when absent).
int register_count(CoreModel core);
std::size_t register_size(CoreModel core, int regno);
// Bytes of all registers in order, as the 'g' packet carries them.
std::size_t register_block_size(CoreModel core);

std::string_view target_xml(CoreModel core);

} // namespace sim::debug
