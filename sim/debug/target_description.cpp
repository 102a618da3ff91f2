/*
 * Describes the core's registers to the debugger twice over: as XML, and as sizes and counts for
 * whoever packs register values. Both follow the numbering in `reg`, and they must agree on each
 * register's number and width, or the debugger would split a register block at the wrong offsets.
 */
#include "sim/debug/target_description.h"

#include <string>

namespace sim::debug {
namespace {

// Indexed by reg::System, so the order must match that enum.
constexpr const char *kSystemNames[] = {"msp", "psp", "primask", "basepri", "faultmask", "control"};

std::string build_xml(bool fpu)
{
  std::string x = "<?xml version=\"1.0\"?>\n"
                  "<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
                  "<target version=\"1.0\">\n"
                  "<architecture>arm</architecture>\n"
                  "<feature name=\"org.gnu.gdb.arm.m-profile\">\n";
  for (int i = 0; i <= 12; ++i)
    x += "<reg name=\"r" + std::to_string(i) + "\" bitsize=\"32\" regnum=\"" + std::to_string(i) +
         "\" type=\"uint32\" group=\"general\"/>\n";
  x += "<reg name=\"sp\" bitsize=\"32\" regnum=\"13\" type=\"data_ptr\" group=\"general\"/>\n"
       "<reg name=\"lr\" bitsize=\"32\" regnum=\"14\" type=\"uint32\" group=\"general\"/>\n"
       "<reg name=\"pc\" bitsize=\"32\" regnum=\"15\" type=\"code_ptr\" group=\"general\"/>\n"
       "<reg name=\"xpsr\" bitsize=\"32\" regnum=\"16\" type=\"uint32\" group=\"general\"/>\n"
       "</feature>\n";
  if (fpu) {
    x += "<feature name=\"org.gnu.gdb.arm.vfp\">\n";
    for (int i = 0; i < 16; ++i)
      x += "<reg name=\"d" + std::to_string(i) + "\" bitsize=\"64\" regnum=\"" +
           std::to_string(reg::kD0 + i) + "\" type=\"ieee_double\" group=\"float\"/>\n";
    x += "<reg name=\"fpscr\" bitsize=\"32\" regnum=\"33\" type=\"int\" group=\"float\"/>\n"
         "</feature>\n";
  }
  // No group: `info registers` shows them with the general ones.
  x += "<feature name=\"org.gnu.gdb.arm.m-system\">\n";
  const CoreModel core = fpu ? CoreModel::CortexM4 : CoreModel::CortexM3;
  for (int i = 0; i < reg::kSystemCount; ++i) {
    // The enum starts with the two stack pointers, which are 32 bits wide; the masks and CONTROL
    // after them take one byte each, as in register_size.
    const bool pointer = i <= int(reg::System::Psp);
    x += std::string("<reg name=\"") + kSystemNames[i] + "\" bitsize=\"" + (pointer ? "32" : "8") +
         "\" regnum=\"" + std::to_string(reg::first_system(core) + i) + "\" type=\"" +
         (pointer ? "data_ptr" : "uint8") + "\"/>\n";
  }
  x += "</feature>\n</target>\n";
  return x;
}

} // namespace

int register_count(CoreModel core) { return reg::first_system(core) + reg::kSystemCount; }

std::size_t register_size(CoreModel core, int regno)
{
  if (regno < 0 || regno >= register_count(core))
    return 0;
  // On the M3 the system registers start at 17, so msp and psp are 17 and 18 and the one-byte ones
  // 19 to 22. These numbers overlap d2 to d5 of the M4, hence the core test below.
  if (regno >= reg::first_system(core) + int(reg::System::Primask))
    return 1;
  if (regno >= reg::kD0 && regno < reg::kFpscr && core == CoreModel::CortexM4)
    return 8;
  return 4;
}

std::size_t register_block_size(CoreModel core)
{
  // For the M3 this gives 17 * 4 + 2 * 4 + 4 * 1 = 80 bytes; the M4 adds 16 * 8 + 4 for the FPU,
  // 212 in all.
  std::size_t n = 0;
  for (int r = 0; r < register_count(core); ++r)
    n += register_size(core, r);
  return n;
}

std::string_view target_xml(CoreModel core)
{
  // Both texts are built once, on the first call, and live until the program ends, so the returned
  // view stays valid.
  static const std::string m3 = build_xml(false);
  static const std::string m4 = build_xml(true);
  return core == CoreModel::CortexM4 ? m4 : m3;
}

} // namespace sim::debug
