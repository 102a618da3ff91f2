// One run of the simulator, whatever runs the firmware: set-up of the outputs and the
// stylus, the cycles, the files and the closing report. Each program brings its board.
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

// Runs as the options say and returns the exit status (0 ended by the reset or the
// limit, 1 halted); throws ScenarioError or std::runtime_error for a mistake (status 2).
int run_simulation(const Options &o, const BoardFactory &make_board, const CompanionFactory &companion = {});

} // namespace simapp
