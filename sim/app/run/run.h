// One run of the simulator, whatever runs the firmware: set-up of the outputs, the stylus
// and the expectations, the cycles, the files and the closing report. Each program brings
// its board through a factory.
#pragma once

#include <functional>
#include <memory>

#include "sim/app/options.h"
#include "sim/board/board.h"

namespace simapp {

// Makes the board the run uses, from the options' board configuration; throws
// std::runtime_error with a one-line reason when it cannot.
using BoardFactory = std::function<std::unique_ptr<sim::Board>(const sim::BoardConfig &)>;

sim::BoardConfig board_config(const Options &o);

// What a program runs beside the cycles (the debugger): made once the board and its trace
// are there, told the exit status at the end, destroyed before the board.
class RunCompanion
{
public:
  virtual ~RunCompanion() = default;
  virtual void finished(int exit_status) = 0;
};
using CompanionFactory = std::function<std::unique_ptr<RunCompanion>(sim::Board &)>;

// Runs as the options say and returns the exit status (see kUsage: 0 passed, 1 failed,
// 2 an output error, the timeout code, 128 + the signal); throws ScenarioError,
// OutputError or std::runtime_error for a mistake found before the run (status 2).
int run_simulation(const Options &o, const BoardFactory &make_board, const CompanionFactory &companion = {});

} // namespace simapp
