/*
 * Gathers reasons to stop on a clock event that arms itself again each time, and leaves the run by
 * throwing out of that event. look() passes a signal, the board's own stop and the console's text
 * to the shared StopRequest; on_time() then turns the reason kept there into the sim::Interruption
 * it throws. final_look() gathers in the same way but has no throw of its own.
 */
#include "run_watch.h"

#include <csignal>

#include "sim/core/run_control.h"

namespace simapp {

RunWatch::RunWatch(sim::Board &board, StopRequest &stop, Expectations &expectations)
    : board_(board), stop_(stop), expectations_(expectations), slot_(board.clock().attach(*this))
{
  board_.clock().schedule(slot_, board_.clock().now() + kPoll);
  // For a core that never reaches the next millisecond (a fetch the emulator loops on).
  board_.set_stop_source([] {
    const int sig = SignalStop::received();
    return sig == 0 ? sim::Interruption::None : sig == SIGTERM ? sim::Interruption::Sigterm : sim::Interruption::Sigint;
  });
}

RunWatch::~RunWatch()
{
  board_.set_stop_source(nullptr);
  board_.clock().detach(slot_);
}

void RunWatch::look(sim::Time now)
{
  // Asked before the board, and the first request wins, so a signal seen here keeps its status 128
  // + sig: 130 for SIGINT, 143 for SIGTERM.
  if (const int sig = SignalStop::received())
    stop_.request(StopRequest::Reason::Interrupted, sig == SIGINT ? "SIGINT received" : "SIGTERM received",
                  128 + sig);
  if (const sim::Interruption why = board_.stop_requested(); why != sim::Interruption::None)
    stop_.request(StopRequest::Reason::Interrupted, sim::interruption_name(why), 0); // the window: its user
  expectations_.scan_console(board_.console(), now, stop_);
}

void RunWatch::on_time(sim::Time now)
{
  // Armed before the look, as the throw below would skip anything placed after it.
  board_.clock().schedule(slot_, now + kPoll);
  look(now);
  if (!stop_.pending())
    return;
  switch (stop_.reason()) {
  case StopRequest::Reason::Failed:
  case StopRequest::Reason::RuleBroken:
    throw sim::Interrupted{sim::Interruption::Failed};
  case StopRequest::Reason::OutputError:
    throw sim::Interrupted{sim::Interruption::OutputFailed};
  default:
    break;
  }
  const sim::Interruption on_board = board_.stop_requested();
  throw sim::Interrupted{on_board != sim::Interruption::None ? on_board
                         : SignalStop::received() == SIGTERM ? sim::Interruption::Sigterm
                                                             : sim::Interruption::Sigint};
}

void RunWatch::final_look() { look(board_.clock().now()); }

} // namespace simapp
