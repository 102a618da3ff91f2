// paneldemo-sim --image FILE.elf: runs a chip image on the emulated core of its board,
// with the same board, outputs and options as the native programs. Links no firmware.
#include <csignal>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/app/options.h"
#include "sim/app/run/run.h"
#include "sim/app/run/stop_request.h"
#include "sim/board/board.h"
#include "sim/debug/image_debugger.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace {

// --gdb: the debugger beside the run.
class Debugger final : public simapp::RunCompanion
{
public:
  Debugger(sim::Board &board, sim::ImageEngine &engine, const simapp::Options &o)
      : debugger_(board, engine, o.out, std::uint16_t(o.gdb_port), o.gdb_wait, [] {
          // A signal while waiting for a debugger ends the run as it would a running one.
          if (const int sig = simapp::SignalStop::received())
            throw sim::Interrupted{sig == SIGTERM ? sim::Interruption::Sigterm : sim::Interruption::Sigint};
        })
  {
  }
  void finished(int exit_status) override { debugger_.finished(exit_status); }

private:
  sim::debug::ImageDebugger debugger_;
};

} // namespace

int main(int argc, char **argv)
{
  const simapp::SignalStop signals; // before anything else: a signal from now on ends the run cleanly
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = simapp::parse_options(args, error);
  if (const auto status = simapp::early_exit(options, error))
    return *status;
  if (options->image.empty()) {
    std::fprintf(stderr, "paneldemo-sim: this program runs chip images: give --image FILE.elf\n");
    return 2;
  }
  try {
    // The board is --board when given, else the image's.
    std::optional<sim::BoardKind> asked;
    if (options->board_given)
      asked = options->board == "f103" ? sim::BoardKind::F103 : sim::BoardKind::F407;
    sim::ElfImage image = sim::ElfImage::load(options->image, asked);
    const std::string board = sim::board_name(image.board());
    options->board = board;
    if (options->out.empty())
      options->out = "sim-out/" + board + "-image";
    sim::ImageEngine *engine = nullptr;
    sim::Board *the_board = nullptr;
    std::optional<sim::Semihosting> semihosting;
    if (options->semihosting) // the image's text joins the console and shows at once
      semihosting.emplace(sim::Semihosting::Host{[&](std::string_view text) {
                                                   the_board->console_write(text);
                                                   std::fwrite(text.data(), 1, text.size(), stdout);
                                                   std::fflush(stdout);
                                                 },
                                                 [] { return std::getchar(); }});
    const auto make_board = [&](const sim::BoardConfig &config) {
      auto owned = std::make_unique<sim::ImageEngine>(std::move(image));
      engine = owned.get();
      if (semihosting)
        engine->set_semihosting(&*semihosting);
      auto made = std::make_unique<sim::Board>(config, std::move(owned));
      the_board = made.get();
      return made;
    };
    simapp::CompanionFactory debugger;
    if (options->gdb_port >= 0)
      debugger = [&](sim::Board &board) { return std::make_unique<Debugger>(board, *engine, *options); };
    return simapp::run_simulation(*options, make_board, debugger);
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "paneldemo-sim: the host's memory ran out: the simulator could not get the memory "
                         "it asked for\n");
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "paneldemo-sim: %s\n", e.what());
    return 2;
  }
}
