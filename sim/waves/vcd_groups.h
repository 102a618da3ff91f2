// The signal groups of a waveform file, and their names on the command line.
#pragma once

#include <algorithm>
#include <string>

namespace sim {

enum VcdGroup : unsigned
{
  kVcdBus = 1,     // NE4, NWE, NOE, A16 and the data lines D0..D15 as wires
  kVcdPins = 2,    // PB0 backlight, PB1 panel reset
  kVcdTouch = 4,   // PB13 clock, PB15 data in, PB14 data out, PC4 chip select, PC5 pen down
  kVcdUart = 8,    // the console's TX line
  kVcdVector = 16, // the data lines as the vector D[15:0] too
  kVcdAll = 31,
};

struct VcdGroupName
{
  const char *name;
  unsigned group;
};
inline constexpr VcdGroupName kVcdGroupNames[] = {
    {"bus", kVcdBus | kVcdVector},
    {"bus-bits", kVcdBus}, // for readers that stop at a vector's first value
    {"pins", kVcdPins},
    {"touch", kVcdTouch},
    {"uart", kVcdUart},
    {"all", kVcdAll}};

// Parses "touch,uart,bus,pins" (or "all", or "bus-bits": the bus without the vector); false, with a reason,
// on an unknown name.
inline bool parse_vcd_groups(const std::string &list, unsigned &groups, std::string &error)
{
  groups = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string name = list.substr(start, comma - start);
    const auto *it = std::find_if(std::begin(kVcdGroupNames), std::end(kVcdGroupNames),
                                  [&](const VcdGroupName &g) { return name == g.name; });
    if (it == std::end(kVcdGroupNames)) {
      error = "--vcd-signals: unknown group '" + name + "' (bus, bus-bits, pins, touch, uart or all)";
      return false;
    }
    groups |= it->group;
    start = comma + 1;
  }
  return true;
}

} // namespace sim
