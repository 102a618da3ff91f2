#include "run.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include "closing_report.h"
#include "run_loop.h"
#include "sim/app/outputs/picture_files.h"
#include "sim/app/outputs/stylus_log.h"
#include "sim/app/outputs/summary.h"
#include "sim/app/outputs/trace_file.h"
#include "sim/app/outputs/vcd_file.h"
#include "sim/app/scenario.h"
#include "sim/app/stylus_runner.h"
#include "sim/app/virtual_user.h"
#include "sim/app/window/live_window.h"
#include "sim/board/glass_camera.h"

namespace simapp {
namespace {

namespace fs = std::filesystem;

void clear_old_pictures(const fs::path &dir)
{
  fs::create_directories(dir);
  for (const auto &old : fs::directory_iterator(dir))
    if (old.path().extension() == ".png") // pictures of an earlier run
      fs::remove(old.path());
}

void print_banner(const Options &o, const fs::path &dir, bool scenario, const sim::Engine &engine)
{
  std::printf("paneldemo-sim: board %s, %d cycle%s, limit %" PRIu64 " ms of virtual time, writing to %s\n",
              o.board.c_str(), o.cycles, o.cycles == 1 ? "" : "s", o.ms, dir.string().c_str());
  if (engine.image_file().empty())
    std::printf("engine: %s\n", engine.name());
  else
    std::printf("engine: %s, %s (build id %s)\n", engine.name(), engine.image_file().c_str(),
                engine.build_id().c_str());
  const char *user = o.window && !o.virtual_user ? "the mouse" : "the virtual user";
  std::printf("stylus: %s%s\n", scenario ? ("scenario " + o.scenario).c_str() : user,
              scenario && o.window ? ", and the mouse" : "");
}

std::unique_ptr<ActionSource> make_source(const Options &o, std::optional<Scenario> &scenario)
{
  if (scenario)
    return std::make_unique<ScriptSource>(std::move(scenario->actions));
  if (o.window && !o.virtual_user) // the mouse is the stylus
    return std::make_unique<ScriptSource>(std::vector<Action>{});
  return std::make_unique<VirtualUser>(o.touch_seed);
}

void write_console(const fs::path &path, const std::string &bytes)
{
  std::ofstream console(path, std::ios::binary);
  console << bytes;
}

} // namespace

sim::BoardConfig board_config(const Options &o)
{
  sim::BoardConfig config;
  config.crystal_works = !o.no_crystal;
  config.panel_id = o.panel_id;
  config.touch_controller = !o.no_touch;
  config.touch.crossed = o.touch_crossed;
  config.touch.seed = o.touch_seed;
  if (o.touch_noise >= 0)
    config.touch.noise = o.touch_noise;
  return config;
}

int run_simulation(const Options &o, const BoardFactory &make_board, const CompanionFactory &make_companion)
{
  // A scenario is read and checked whole before anything runs.
  std::optional<Scenario> scenario;
  if (!o.scenario.empty())
    scenario = load_scenario(o.scenario);
  // A window that cannot open is told before anything is touched.
  std::optional<LiveWindow> window;
  if (o.window)
    window.emplace(o);

  const fs::path dir(o.out);
  clear_old_pictures(dir);

  const std::unique_ptr<sim::Board> board_owner = make_board(board_config(o));
  sim::Board &board = *board_owner;
  std::optional<TraceFile> trace;
  if (!o.trace.empty())
    trace.emplace(o.trace, o.trace_pins, board);
  if (o.trace_regs && !trace->watch_registers())
    throw std::runtime_error("--trace-regs: the " + std::string(board.engine().name()) +
                             " engine has no register level");
  std::optional<VcdFile> vcd;
  if (!o.vcd.empty())
    vcd.emplace(o, board);

  print_banner(o, dir, scenario.has_value(), board.engine());
  PictureFiles files(dir, o.board);
  sim::GlassCamera camera(board, files);

  const std::unique_ptr<ActionSource> source = make_source(o, scenario);
  StylusLog stylus_log(dir / "stylus.txt");
  StylusRunner stylus(board.clock(), board.touch_layer(), board.panel(), *source);
  stylus.on_action = [&stylus_log](sim::Time t, const Action &a) { stylus_log.note(t, a); };
  stylus.start();
  const std::unique_ptr<sim::LiveView> live = window ? window->attach(board, camera, stylus_log) : nullptr;

  const std::unique_ptr<RunCompanion> companion = make_companion ? make_companion(board) : nullptr;
  const LoopOutcome outcome = run_cycles(o, board, camera, files);
  if (trace)
    trace->flush();
  if (vcd)
    vcd->finish(outcome.end);

  write_console(dir / "console.txt", board.console());
  write_summary(dir / "summary.json", o, outcome.resets, outcome.last, outcome.end, files.entries(),
                board.touch_controller(), board.engine());
  print_closing_report(o, dir, board, outcome, files.entries());
  const int status = outcome.last.stop == sim::RunResult::Stop::Halted ? 1 : 0;
  if (companion)
    companion->finished(status);
  return status;
}

} // namespace simapp
