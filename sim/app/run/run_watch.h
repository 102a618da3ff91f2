// Watches the run every millisecond of virtual time, on one event slot of the clock: a
// signal received, the console against --expect-text and --fail-text, and any stop
// requested (here or on the board, by the window); a stop ends the run there by throwing
// sim::Interrupted, as the board's own look at a stop request does.
#pragma once

#include <string>
#include <vector>

#include "expectations.h"
#include "stop_request.h"
#include "sim/board/board.h"

namespace simapp {

class RunWatch final : private sim::TimedEvent
{
public:
  static constexpr sim::Time kPoll = sim::from_ms(1);

  RunWatch(sim::Board &board, StopRequest &stop, Expectations &expectations);
  ~RunWatch();
  RunWatch(const RunWatch &) = delete;
  RunWatch &operator=(const RunWatch &) = delete;

  // Looks once more, after the run (the console's last bytes).
  void final_look();

private:
  void on_time(sim::Time now) override;
  void look(sim::Time now);

  sim::Board &board_;
  StopRequest &stop_;
  Expectations &expectations_;
  sim::VirtualClock::Slot slot_;
};

} // namespace simapp
