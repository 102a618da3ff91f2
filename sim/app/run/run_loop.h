// The cycles of a run: the firmware from its reset entry to each system reset, a picture
// before each reset and at the end, the host and virtual time of each cycle.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/app/options.h"
#include "sim/app/outputs/picture_files.h"
#include "sim/board/board.h"
#include "sim/board/glass_camera.h"

namespace simapp {

struct LoopOutcome
{
  sim::RunResult last{};           // how the last run of the firmware ended
  int resets = 0;                  // system resets of the firmware
  sim::Time end = 0;               // virtual time when the run ended
  std::vector<std::string> sheets; // the contact sheet of each cycle ("" for none)
};

// `at_reset` is told of each system reset, before the run ends at it or goes on.
LoopOutcome run_cycles(const Options &o, sim::Board &board, sim::GlassCamera &camera, PictureFiles &files,
                       const std::function<void()> &at_reset = {});

} // namespace simapp
