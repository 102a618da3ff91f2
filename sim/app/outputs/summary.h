// summary.json: how the run went, for programs to read.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "picture_files.h"
#include "sim/app/options.h"
#include "sim/board/board.h"

namespace simapp {

// "system reset", "halted", "time limit".
const char *stop_name(sim::RunResult::Stop stop);
std::string json_escape(const std::string &s);

void write_summary(const std::filesystem::path &path, const Options &o, int resets,
                   const sim::RunResult &last, sim::Time end, const std::vector<PictureEntry> &entries,
                   const sim::TouchController *touch, const sim::Engine &engine);

} // namespace simapp
