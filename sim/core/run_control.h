// How a run of the firmware ends: the firmware's own system reset, a core that can make no
// more progress, a limit of the simulation, or a request from outside to stop. Thrown through the firmware's
// frames back to the board runner, as the chip would leave them behind.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace sim {

struct SystemResetRequest
{
};

class CoreHalted : public std::runtime_error
{
public:
  CoreHalted(std::string where, bool masked)
      : std::runtime_error("core halted in " + where + (masked ? " with interrupts masked" : "")),
        where_(std::move(where)), masked_(masked)
  {
  }
  const std::string &where() const { return where_; }
  bool masked() const { return masked_; }

private:
  std::string where_;
  bool masked_;
};

struct TimeLimitReached
{
};

// The debugger ended the run: `how` is "killed" or "connection lost".
struct DebuggerEnded
{
  const char *how;
};

// The image asked to exit with `status` (a semihosting SYS_EXIT): the simulator's status.
struct ImageExited
{
  int status;
};

// Why a run was asked to stop from outside the simulation.
enum class Interruption : std::uint8_t
{
  None,
  Sigint,       // Ctrl-C
  Sigterm,      // kill
  WindowClosed, // the live window's close button
  QuitKey,      // Q or Esc in the live window
  Failed,       // an expectation of the run failed
  OutputFailed, // an output of the run could not be written
};

inline const char *interruption_name(Interruption i)
{
  switch (i) {
  case Interruption::Sigint:
    return "SIGINT";
  case Interruption::Sigterm:
    return "SIGTERM";
  case Interruption::WindowClosed:
    return "window closed";
  case Interruption::QuitKey:
    return "quit key";
  case Interruption::Failed:
    return "expectation failed";
  case Interruption::OutputFailed:
    return "output failed";
  default:
    return "none";
  }
}

// Thrown at the board's next look at a stop request (Board::request_stop).
struct Interrupted
{
  Interruption why;
};

} // namespace sim
