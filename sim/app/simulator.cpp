// The simulator of one board: runs the firmware linked into this program on the simulated
// board (the run itself is in run/, its files in outputs/).
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "options.h"
#include "run/run.h"
#include "scenario.h"
#include "sim/board/board.h"

namespace {

// The board of this program's firmware, refusing the options of the other board.
std::unique_ptr<sim::Board> native_board(const simapp::Options &o, const sim::BoardConfig &config)
{
  auto board = std::make_unique<sim::Board>(config);
  if (o.board != sim::board_name(board->kind()))
    throw std::runtime_error("this simulator runs the " + std::string(sim::board_name(board->kind())) +
                             " firmware; use paneldemo-sim --board " + o.board);
  return board;
}

} // namespace

int main(int argc, char **argv)
{
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  const auto options = simapp::parse_options(args, error);
  if (!options) {
    std::fprintf(stderr, "paneldemo-sim: %s (see --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(simapp::kUsage, stdout);
    return 0;
  }
  try {
    return simapp::run_simulation(
        *options, [&](const sim::BoardConfig &config) { return native_board(*options, config); });
  } catch (const std::exception &e) {
    std::fprintf(stderr, "paneldemo-sim: %s\n", e.what());
    return 2;
  }
}
