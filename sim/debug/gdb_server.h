// A run of the board under the debugger: listens on the loopback port, waits for the
// debugger before the first instruction (or runs and lets it attach later), serves one
// connection at a time, and runs on without a debugger after a detach.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sim/debug/debug_target.h"
#include "sim/debug/tcp_channel.h"

namespace sim::debug {

class GdbServer
{
public:
  // Throws std::runtime_error with one line when the port cannot be had.
  GdbServer(std::uint16_t port, bool wait_for_debugger);
  std::uint16_t port() const { return listener_.port(); }

  enum class End : std::uint8_t
  {
    RunOver, // the target's run ended by itself (`last_stop()` says how)
    Killed,  // the debugger ended the run
  };
  // Runs the target to its end. `say` gets one line per event for the user.
  End run(DebugTarget &target, const std::function<void(const std::string &)> &say);
  const StopEvent &last_stop() const { return last_stop_; }

private:
  std::optional<TcpConnection> run_until_attached(DebugTarget &target);

  TcpListener listener_;
  bool wait_;
  StopEvent last_stop_;
};

} // namespace sim::debug
