// What the terminal shows at the end of a run: the table of pictures, the console, how the
// run ended, what the device models did not understand, where the files are.
#pragma once

#include <filesystem>

#include "run_loop.h"
#include "sim/app/options.h"
#include "sim/app/outputs/picture_files.h"
#include "sim/board/board.h"

namespace simapp {

void print_closing_report(const Options &o, const std::filesystem::path &dir, const sim::Board &board,
                          const LoopOutcome &outcome, const std::vector<PictureEntry> &entries);

} // namespace simapp
