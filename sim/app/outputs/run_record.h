// Everything the files at the end of a run tell: the summary, the report page, the JUnit
// file. Gathered by the run, read by the writers.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "picture_files.h"
#include "stylus_log.h"
#include "sim/app/options.h"
#include "sim/app/run/expectations.h"
#include "sim/app/run/run_loop.h"
#include "sim/app/run/verdict.h"
#include "sim/board/engine.h"
#include "sim/devices/touch_controller.h"
#include "sim/mcu/clock_rules.h"

namespace simapp {

struct RunRecord
{
  const Options &options;
  const LoopOutcome &outcome;
  std::string stop; // the summary's "stop"
  const Verdict &verdict;
  const std::vector<PictureEntry> &pictures;
  const std::vector<StylusEntry> &stylus;
  const Expectations &expectations;
  const std::optional<ScenarioProgress> &scenario;
  const std::string &console;
  const sim::TouchController *touch;
  const sim::Engine &engine;            // what ran the firmware
  std::vector<std::string> screenshots; // screenshots and difference pictures
  std::vector<std::string> files;       // every file of the run in DIR, these three included
  const sim::ClockRules *rules = nullptr; // the clock rules the firmware broke
};

// Virtual time in seconds to the nanosecond: "1568.244000000".
std::string seconds_text(sim::Time t);
// "passed", "failed", "not met" (a console text), "not reached" (a scenario's check).
std::string expectation_word(const Expectation &e);

} // namespace simapp
