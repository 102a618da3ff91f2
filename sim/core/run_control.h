// How a run of the firmware ends: the firmware's own system reset, a core that can make no
// more progress, or a limit of the simulation. Thrown through the firmware's frames back
// to the board runner, as the chip would leave them behind.
#pragma once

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

} // namespace sim
