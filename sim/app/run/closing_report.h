// What the terminal shows at the end of a run: the table of pictures, the console, how the
// run ended, what the device models did not understand, the scenario's progress, the
// expectations, where the files are, and the verdict as the last line.
#pragma once

#include <filesystem>

#include "sim/app/outputs/run_record.h"
#include "sim/board/board.h"

namespace simapp {

void print_closing_report(const Options &o, const std::filesystem::path &dir, const sim::Board &board,
                          const LoopOutcome &outcome, const RunRecord &record);

} // namespace simapp
