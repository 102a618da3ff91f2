// Command line of paneldemo-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simapp {

struct Options
{
  std::string board = "f407";
  int cycles = 1;
  std::uint64_t ms = 0; // 0: 120 s of virtual time for each cycle asked for
  std::string out;
  std::string trace;
  std::uint16_t panel_id = 0x80;
  bool no_crystal = false;
  std::string scenario; // stylus scenario file; empty: the virtual user
  int touch_noise = -1; // raw counts; -1: the touch layer's default
  bool touch_crossed = false;
  std::uint64_t touch_seed = 1;
  bool no_touch = false;
  bool trace_pins = false;
  std::string image;        // a chip image (ELF) to run on the emulated core
  bool board_given = false; // --board was on the command line
  bool trace_regs = false;  // the trace records every peripheral register access
  bool help = false;
};

extern const char *const kUsage;

// Parses the arguments (without the program name); on a mistake returns nullopt and sets
// `error` to one line saying what is wrong.
std::optional<Options> parse_options(const std::vector<std::string> &args, std::string &error);

} // namespace simapp
