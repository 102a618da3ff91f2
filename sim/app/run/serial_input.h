// The far end of the console port's receive line (--serial-in): a file's bytes offered
// at the start of the run, or the terminal's (standard input) as they come, looked at
// every few milliseconds of virtual time until it ends. The port takes them at its own
// rate while its receiver is on (sim::Usart).
#pragma once

#include <cstddef>
#include <string>

#include "sim/board/board.h"
#include "sim/core/virtual_clock.h"

namespace simapp {

// The whole file, or an error naming it and the reason (not a regular file, larger than
// kLargestFile).
inline constexpr std::size_t kLargestFile = std::size_t(8) << 20;
std::string read_serial_file(const std::string &path);

class TerminalInput final : private sim::TimedEvent
{
public:
  static constexpr sim::Time kPoll = sim::from_ms(10);
  static constexpr std::size_t kBacklog = 4096; // bytes offered and not yet sent
  explicit TerminalInput(sim::Board &board);
  ~TerminalInput();
  TerminalInput(const TerminalInput &) = delete;
  TerminalInput &operator=(const TerminalInput &) = delete;

private:
  void on_time(sim::Time now) override;
  sim::Board &board_;
  sim::VirtualClock::Slot slot_;
};

} // namespace simapp
