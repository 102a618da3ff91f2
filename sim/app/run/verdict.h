// How a run went, as one word, the exit status and one line: from how the firmware's run
// ended, the stop requested from outside, the expectations and the scenario's progress.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "expectations.h"
#include "run_loop.h"
#include "stop_request.h"
#include "sim/app/options.h"

namespace simapp {

// How far the scenario got.
struct ScenarioProgress
{
  std::string file;
  std::size_t actions = 0, done = 0;
  bool finished = false;
  int stopped_line = 0;       // the action under way or failed (0: none)
  std::string stopped_action; // its text
  std::string reason;         // why it stopped there
  // Strokes the firmware cannot have seen (no scan while the stylus was down), one line each.
  std::vector<std::string> unseen_strokes;
  // "scenario: 18/18 actions" or "scenario: stopped at line 22 (wait-while drawing-page): ..."
  std::string line() const;
};

struct Verdict
{
  std::string result; // "passed", "failed", "timeout", "interrupted", "error", "ended" (by the debugger)
  int exit_status = 0;
  std::string line; // "passed", "FAILED: ...", "TIMEOUT: ..."
};

// The summary's "stop": "system reset", "time limit", "halted", "debugger", "exit",
// "interrupted", "failed", "output error", "rule broken".
std::string stop_word(const LoopOutcome &outcome, const StopRequest &stop);

Verdict decide(const Options &o, const LoopOutcome &outcome, const StopRequest &stop,
               const Expectations &expectations, const std::optional<ScenarioProgress> &scenario);

} // namespace simapp
