/*
 * Turns the end of a run into the words and the exit status reported for it. decide() is a
 * ranking: its tests run from the strongest result to the weakest and the first that holds
 * returns, so moving one changes which cause is reported when several apply. The helpers supply
 * the text, first_failure() for an expectation that failed and first_pending() for something still
 * awaited, and "passed" is what remains when none of the tests holds.
 */
#include "verdict.h"

namespace simapp {

std::string ScenarioProgress::line() const
{
  const std::string count = std::to_string(done) + "/" + std::to_string(actions) + " actions";
  // The stopped line, action and reason are used only for an unfinished scenario.
  if (finished)
    return "scenario: " + count;
  std::string out = "scenario: stopped at line " + std::to_string(stopped_line) + " (" + stopped_action + ")";
  if (!reason.empty())
    out += ": " + reason;
  return out + ", " + count;
}

std::string stop_word(const LoopOutcome &outcome, const StopRequest &stop)
{
  // An end the run reached by itself names itself. Only Interrupted goes on to the second switch,
  // where the stop request tells who interrupted.
  switch (outcome.last.stop) {
  case sim::RunResult::Stop::SystemReset:
    return "system reset";
  case sim::RunResult::Stop::Halted:
    return "halted";
  case sim::RunResult::Stop::TimeLimit:
    return "time limit";
  case sim::RunResult::Stop::Debugger:
    return "debugger";
  case sim::RunResult::Stop::Exited:
    return "exit";
  case sim::RunResult::Stop::Interrupted:
    break;
  }
  switch (stop.reason()) {
  case StopRequest::Reason::Interrupted:
    return "interrupted";
  case StopRequest::Reason::Failed:
    return "failed";
  case StopRequest::Reason::OutputError:
    return "output error";
  case StopRequest::Reason::RuleBroken:
    return "rule broken";
  case StopRequest::Reason::None:
    break;
  }
  return "stopped";
}

namespace {

// The first expectation that failed, as "WHERE: WHAT: MESSAGE".
std::string first_failure(const Expectations &expectations)
{
  // Failures from the command line go without a place; others start with theirs.
  for (const Expectation &e : expectations.all())
    if (e.state == Expectation::State::Failed)
      return (e.where == "command line" ? "" : e.where + ": ") + e.what + ": " + e.message;
  return {};
}

std::string first_pending(const Expectations &expectations, const std::optional<ScenarioProgress> &scenario,
                          const std::string &ending)
{
  // An unfinished scenario is reported ahead of a pending expectation.
  if (scenario && !scenario->finished)
    return scenario->line();
  for (const Expectation &e : expectations.all())
    if (e.state == Expectation::State::Pending)
      return e.what + " not met by the end of the run (" + ending + ")";
  return {};
}

} // namespace

Verdict decide(const Options &o, const LoopOutcome &outcome, const StopRequest &stop,
               const Expectations &expectations, const std::optional<ScenarioProgress> &scenario)
{
  // Used only in the text for something still pending, as "the virtual-time limit of 500 ms" or "1
  // of 3 cycles".
  const std::string ending = outcome.last.stop == sim::RunResult::Stop::TimeLimit
                                 ? "the virtual-time limit of " + std::to_string(o.ms) + " ms"
                                 : std::to_string(outcome.resets) + " of " + std::to_string(o.cycles) +
                                       " cycle" + (o.cycles == 1 ? "" : "s");
  const bool failed = expectations.any_failed() || stop.reason() == StopRequest::Reason::Failed;
  // A signal that comes once the run has ended by itself (its last reset, its time limit)
  // interrupts nothing: the result is the run's, as its "stop" says.
  const bool interrupted = outcome.last.stop == sim::RunResult::Stop::Interrupted;
  // Status 0 marks a stop asked for on the board, such as a closed window, and it gives way to a
  // failure already found. A signal has a status such as 130, so it stays "interrupted" even then.
  if (interrupted && stop.reason() == StopRequest::Reason::Interrupted && !(stop.exit_status() == 0 && failed))
    return {"interrupted", stop.exit_status(), "INTERRUPTED: " + stop.message()};
  if (interrupted && stop.reason() == StopRequest::Reason::None && !failed) // the window's user, before the run's watch saw it
    return {"interrupted", 0, std::string("INTERRUPTED: ") + sim::interruption_name(outcome.last.why)};
  // Ranks above a halt, a failed expectation and the image's own status, even if the output error
  // was not the first request.
  if (const std::string broken = stop.output_error(); !broken.empty())
    return {"error", 2, "ERROR: " + broken};
  if (stop.reason() == StopRequest::Reason::RuleBroken) // before what came of it
    return {"failed", stop.exit_status(), "FAILED: " + stop.message()};
  if (outcome.last.stop == sim::RunResult::Stop::Halted)
    return {"failed", 1, "FAILED: the core halted in " + outcome.last.where};
  if (failed) {
    // No expectation may be marked as failed when the failure came in as a stop request; its
    // message is used then.
    const std::string why = first_failure(expectations);
    return {"failed", 1, "FAILED: " + (why.empty() ? stop.message() : why)};
  }
  // An exit with status 0 is no result yet: it goes on to the pending test below.
  if (outcome.last.stop == sim::RunResult::Stop::Exited && outcome.last.exit_status != 0)
    return {"failed", outcome.last.exit_status,
            "FAILED: the image exited with status " + std::to_string(outcome.last.exit_status)};
  if (outcome.last.stop == sim::RunResult::Stop::Debugger) // what was still to come never had its chance
    return {"ended", 0, "ENDED: the debugger ended the run (" + outcome.last.where + ")"};
  // Reached only when nothing failed, so a failure is never reported as a timeout.
  const std::string pending = first_pending(expectations, scenario, ending);
  if (!pending.empty())
    return {"timeout", o.timeout_exit_code, "TIMEOUT: " + pending};
  return {"passed", 0, "PASSED"};
}

} // namespace simapp
