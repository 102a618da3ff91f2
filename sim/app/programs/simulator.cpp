// The simulator of one board: runs the firmware linked into this program on the simulated
// board (the run itself is in run/, its files in outputs/).
#include <cstdio>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/app/options.h"
#include "sim/app/run/run.h"
#include "sim/app/run/stop_request.h"
#include "sim/app/stylus/scenario.h"
#include "sim/board/board.h"

namespace {

constexpr const char *kBoard = PANELDEMO_SIM_BOARD; // the firmware linked into this program

// The board of this program's firmware.
std::unique_ptr<sim::Board> native_board(const sim::BoardConfig &config)
{
  auto board = std::make_unique<sim::Board>(config);
  if (std::string(sim::board_name(board->kind())) != kBoard)
    throw std::runtime_error(std::string("this program was linked with the ") +
                             sim::board_name(board->kind()) + " firmware, not " + kBoard);
  return board;
}

} // namespace

int main(int argc, char **argv)
{
  const simapp::SignalStop signals; // before anything else: a signal from now on ends the run cleanly
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = simapp::parse_options(args, error);
  if (options && !options->board_given) { // this program's board unless told
    args.insert(args.begin(), {"--board", kBoard});
    options = simapp::parse_options(args, error);
  }
  if (const auto status = simapp::early_exit(options, error))
    return *status;
  if (options->board != kBoard) {
    std::fprintf(
        stderr, "paneldemo-sim-%s: this program runs the %s firmware, not %s: use paneldemo-sim --board %s\n",
        kBoard, kBoard, options->board.c_str(), options->board.c_str());
    return 2;
  }
  try {
    return simapp::run_simulation(*options, native_board);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "paneldemo-sim: the host's memory ran out: the simulator could not get the memory "
                         "it asked for\n");
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "paneldemo-sim: %s\n", e.what());
    return 2;
  }
}
