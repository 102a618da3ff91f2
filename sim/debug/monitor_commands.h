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
  std::string text; // what the debugger prints, newline-terminated
};

//   reset                  system reset; the core stops at the reset entry
//   time                   virtual time now
//   picture NAME           the glass as it is now, NAME.png in the output directory
//   bus [N]                the last N (default 16) panel-bus accesses
//   break-bus REG|RAM V    stop at the next such access with value V; `break-bus off`
//   help
MonitorReply run_monitor_command(DebugTarget &target, std::string_view line);

} // namespace sim::debug
