// The stub's `monitor` commands (qRcmd): the simulator's own views of the board while the
// core is stopped.
#pragma once

#include <string>
#include <string_view>

#include "sim/debug/debug_target.h"

namespace sim::debug {

struct MonitorReply
{
  bool ok;
  std::string text;    // what the debugger prints, newline-terminated
  bool resume = false; // the core runs on without the debugger's continue (`resume`)
};

// Ours (time, picture, bus, break-bus) and the probe servers' spellings of run control,
// which IDEs send: reset [halt|init|run], halt, resume; `help` lists them all.
MonitorReply run_monitor_command(DebugTarget &target, std::string_view line);

} // namespace sim::debug
