// Command line of paneldemo-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace simapp {

// A window without --cycles or --ms runs until it is quit (or for about a day).
inline constexpr int kWindowCycles = 1'000'000;
inline constexpr std::uint64_t kWindowMs = 100'000'000;

struct Options;
// A window without --cycles or --ms: it runs until the window is quit.
bool runs_until_quit(const Options &o);

struct Options
{
  std::string board = "f407";
  int cycles = 1;
  std::uint64_t ms = 0; // 0: 120 s of virtual time for each cycle asked for
  std::string out;
  std::string trace;
  std::uint16_t panel_id = 0x80;
  bool no_crystal = false;
  std::string scenario;  // stylus scenario file; empty: the virtual user
  std::string serial_in; // the console port's receive line: a file, "-" standard input; empty: none
  int touch_noise = -1;  // raw counts; -1: the touch layer's default
  bool touch_crossed = false;
  std::uint64_t touch_seed = 1;
  bool no_touch = false;
  bool trace_pins = false;
  std::string image;        // a chip image (ELF) to run on the emulated core
  bool board_given = false; // --board was on the command line
  bool trace_regs = false;  // the trace records every peripheral register access
  // Waveform file: the signal groups (sim::VcdGroup bits) between two virtual times.
  std::string vcd;
  std::uint64_t vcd_from_ns = 0;
  std::uint64_t vcd_to_ns = UINT64_MAX;
  unsigned vcd_groups = 15; // bus-bits, pins, touch, uart: all but the vector, which sigrok cannot read
  // The live window.
  bool window = false;
  double speed = 1;                     // virtual seconds per wall second; 0: as fast as it can
  double scale = 0;                     // 0: the largest of 2, 1 and 0.5 that fits the screen
  bool virtual_user = false;            // in the window the mouse is the stylus unless this is given
  int gdb_port = -1;                    // --gdb: the debugger's port on 127.0.0.1 (0: any free one); -1: none
  bool gdb_wait = true;                 // wait for the debugger before the first instruction
  bool semihosting = false;             // --semihosting: BKPT 0xAB calls the host
  std::vector<std::string> expect_text; // the run passes only once each has been on the console
  std::vector<std::string> fail_text;   // the run fails as soon as one is on the console
  int timeout_exit_code = 42;           // a run that ends with expectations not met
  bool strict = false;                  // a clock rule broken fails the run (kStrictExitStatus)
  std::string junit;                    // JUnit XML file of the expectations; empty: none
  int encoders = -1;                    // threads writing the pictures; -1: as the host allows
  bool help = false;
};

// The exit status of a run that broke a clock rule under --strict.
inline constexpr int kStrictExitStatus = 43;

extern const char *const kUsage;

// Parses the arguments (without the program name); on a mistake returns nullopt and sets
// `error` to one line saying what is wrong.
std::optional<Options> parse_options(const std::vector<std::string> &args, std::string &error);

// What every program does with its parsed command line before anything else: a mistake is
// one line on standard error and status 2, --help prints the usage and status 0. Returns
// the status to exit with, or nullopt when the run goes on.
std::optional<int> early_exit(const std::optional<Options> &options, const std::string &error);

} // namespace simapp
