// The simulator of one board: runs the linked firmware on the simulated board, writes a
// picture of the glass each time it settles, the console bytes and a summary.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "options.h"
#include "scenario.h"
#include "stylus_runner.h"
#include "virtual_user.h"
#include "sim/board/board.h"
#include "sim/board/glass_camera.h"
#include "sim/core/png_writer.h"
#include "sim/core/trace_writer.h"

namespace {

using sim::Time;

struct Entry
{
  std::string file;
  Time time;
  std::string reason;
  std::uint64_t writes, reads;
  Time since_previous;
};

// Writes each picture as it comes and says so on the terminal.
class PictureFiles final : public sim::PictureSink
{
public:
  PictureFiles(std::filesystem::path dir, std::string board) : dir_(std::move(dir)), board_(std::move(board))
  {
  }

  void on_picture(const sim::Picture &p) override
  {
    char name[64];
    std::snprintf(name, sizeof name, "%03d-t%09.3fs.png", p.index, sim::to_seconds(p.time));
    sim::write_png_rgb((dir_ / name).string(), sim::GlassImage::kWidth, sim::GlassImage::kHeight,
                       p.image->rgb);
    entries.push_back({name, p.time, p.reason, p.bus_writes, p.bus_reads, p.since_previous});
    sheet_.add(p);
    std::printf("[%s] %-22s %-8s %10.3f s virtual\n", board_.c_str(), name, p.reason.c_str(),
                sim::to_seconds(p.time));
    std::fflush(stdout);
  }

  // The contact sheet of the cycle that ends here; returns its file name, or "" without pictures.
  std::string close_cycle()
  {
    if (sheet_.empty())
      return {};
    char name[48];
    std::snprintf(name, sizeof name, "contact-cycle-%d.png", ++cycles_);
    sheet_.write((dir_ / name).string());
    sheet_.clear();
    return name;
  }

  std::vector<Entry> entries;

private:
  simapp::ContactSheet sheet_;
  int cycles_ = 0;
  std::filesystem::path dir_;
  std::string board_;
};

std::string json_escape(const std::string &s)
{
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out;
}

const char *stop_name(sim::RunResult::Stop s)
{
  switch (s) {
  case sim::RunResult::Stop::SystemReset:
    return "system reset";
  case sim::RunResult::Stop::Halted:
    return "halted";
  default:
    return "time limit";
  }
}

// Writes each stylus action as it starts, with its virtual time.
class StylusLog
{
public:
  explicit StylusLog(const std::filesystem::path &path) : file_(path) {}
  void note(Time t, const simapp::Action &a)
  {
    char when[32];
    std::snprintf(when, sizeof when, "%12.6f s  ", sim::to_seconds(t));
    file_ << when;
    if (a.line > 0)
      file_ << "line " << a.line << ": ";
    file_ << simapp::describe(a) << '\n';
  }

private:
  std::ofstream file_;
};

sim::BoardConfig board_config(const simapp::Options &o)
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

void write_summary(const std::filesystem::path &path, const simapp::Options &o, int resets,
                   const sim::RunResult &last, Time end, const std::vector<Entry> &entries,
                   const sim::TouchController *touch)
{
  std::ofstream f(path);
  f << "{\n  \"board\": \"" << o.board << "\",\n";
  f << "  \"cycles_requested\": " << o.cycles << ",\n";
  f << "  \"cycles_run\": " << resets << ",\n";
  f << "  \"stop\": \"" << stop_name(last.stop) << "\",\n";
  if (last.stop == sim::RunResult::Stop::Halted)
    f << "  \"halted_in\": \"" << json_escape(last.where) << "\",\n";
  f << "  \"virtual_time_s\": " << sim::to_seconds(end) << ",\n";
  if (touch)
    f << "  \"touch\": {\"conversions\": " << touch->conversions()
      << ", \"malformed_transfers\": " << touch->malformed_count() << "},\n";
  else
    f << "  \"touch\": null,\n";
  f << "  \"pictures\": [\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Entry &e = entries[i];
    f << "    {\"file\": \"" << e.file << "\", \"time_s\": " << sim::to_seconds(e.time) << ", \"reason\": \""
      << e.reason << "\", \"bus_writes\": " << e.writes << ", \"bus_reads\": " << e.reads
      << ", \"since_previous_s\": " << sim::to_seconds(e.since_previous) << "}"
      << (i + 1 < entries.size() ? ",\n" : "\n");
  }
  f << "  ]\n}\n";
  if (!f)
    throw std::runtime_error(path.string() + ": cannot write");
}

int run(const simapp::Options &o)
{
  namespace fs = std::filesystem;
  // A scenario is read and checked whole before anything runs.
  std::optional<simapp::Scenario> scenario;
  if (!o.scenario.empty())
    scenario = simapp::load_scenario(o.scenario);

  const fs::path dir(o.out);
  fs::create_directories(dir);
  for (const auto &old : fs::directory_iterator(dir))
    if (old.path().extension() == ".png") // pictures of an earlier run
      fs::remove(old.path());

  sim::Board board(board_config(o));
  if (o.board != sim::board_name(board.kind()))
    throw std::runtime_error("this simulator runs the " + std::string(sim::board_name(board.kind())) +
                             " firmware; use paneldemo-sim --board " + o.board);

  std::unique_ptr<std::FILE, int (*)(std::FILE *)> trace_file(nullptr, std::fclose);
  std::unique_ptr<sim::TraceWriter> trace;
  if (!o.trace.empty()) {
    trace_file.reset(std::fopen(o.trace.c_str(), "w"));
    if (!trace_file)
      throw std::runtime_error(o.trace + ": cannot write the trace");
    std::setvbuf(trace_file.get(), nullptr, _IOFBF, 1 << 20);
    trace = std::make_unique<sim::TraceWriter>(trace_file.get(), o.trace_pins);
    board.set_observer(trace.get());
  }

  std::printf("paneldemo-sim: board %s, %d cycle%s, limit %" PRIu64 " ms of virtual time, writing to %s\n",
              o.board.c_str(), o.cycles, o.cycles == 1 ? "" : "s", o.ms, dir.string().c_str());
  std::printf("stylus: %s\n", scenario ? ("scenario " + o.scenario).c_str() : "the virtual user");
  PictureFiles files(dir, o.board);
  sim::GlassCamera camera(board, files);

  std::unique_ptr<simapp::ActionSource> source;
  if (scenario)
    source = std::make_unique<simapp::ScriptSource>(std::move(scenario->actions));
  else
    source = std::make_unique<simapp::VirtualUser>(o.touch_seed);
  StylusLog stylus_log(dir / "stylus.txt");
  simapp::StylusRunner stylus(board.clock(), board.touch_layer(), board.panel(), *source);
  stylus.on_action = [&stylus_log](Time t, const simapp::Action &a) { stylus_log.note(t, a); };
  stylus.start();

  const Time limit = sim::from_ms(o.ms);
  int resets = 0;
  std::vector<std::string> sheets;
  sim::RunResult result{};
  auto cycle_start = std::chrono::steady_clock::now();
  Time cycle_virtual_start = board.clock().now();
  for (;;) {
    result = board.run(limit);
    const auto host_now = std::chrono::steady_clock::now();
    std::printf("[%s] cycle %d: %.3f s virtual, %.3f s host\n", o.board.c_str(), resets + 1,
                sim::to_seconds(board.clock().now() - cycle_virtual_start),
                std::chrono::duration<double>(host_now - cycle_start).count());
    cycle_start = host_now;
    cycle_virtual_start = board.clock().now();
    if (result.stop == sim::RunResult::Stop::SystemReset) {
      camera.capture("reset");
      sheets.push_back(files.close_cycle());
      ++resets;
      if (resets >= o.cycles)
        break;
      board.system_reset();
      continue;
    }
    camera.capture("end");
    sheets.push_back(files.close_cycle());
    break;
  }
  if (trace)
    trace->flush();

  {
    std::ofstream console(dir / "console.txt", std::ios::binary);
    console << board.console();
  }
  write_summary(dir / "summary.json", o, resets, result, board.clock().now(), files.entries,
                board.touch_controller());

  std::printf("\n  #  %-22s %-8s %12s %10s %8s %14s\n", "picture", "why", "virtual s", "bus writes", "reads",
              "virtual since");
  for (std::size_t i = 0; i < files.entries.size(); ++i) {
    const Entry &e = files.entries[i];
    std::printf("%3zu  %-22s %-8s %12.3f %10" PRIu64 " %8" PRIu64 " %12.3f s\n", i + 1, e.file.c_str(),
                e.reason.c_str(), sim::to_seconds(e.time), e.writes, e.reads,
                sim::to_seconds(e.since_previous));
  }
  std::printf("\nconsole: \"%s\"\n", board.console().c_str());
  switch (result.stop) {
  case sim::RunResult::Stop::SystemReset:
    std::printf("ended: %d system reset%s of the firmware, at %.3f s of virtual time\n", resets,
                resets == 1 ? "" : "s", sim::to_seconds(board.clock().now()));
    break;
  case sim::RunResult::Stop::TimeLimit:
    std::printf("ended: the virtual-time limit of %" PRIu64
                " ms, after %d system reset%s (use --ms to change it)\n",
                o.ms, resets, resets == 1 ? "" : "s");
    break;
  case sim::RunResult::Stop::Halted:
    std::printf("ended: the core halted in %s%s at %.3f s of virtual time\n", result.where.c_str(),
                result.masked ? " with interrupts masked" : "", sim::to_seconds(board.clock().now()));
    break;
  }
  if (board.panel().unknown_count() != 0) {
    std::printf("the panel model did not understand %" PRIu64 " accesses, for example:\n",
                board.panel().unknown_count());
    for (const std::string &e : board.panel().unknown_examples())
      std::printf("  %s\n", e.c_str());
  }
  if (const sim::TouchController *touch = board.touch_controller()) {
    std::printf("touch: %" PRIu64 " conversions\n", touch->conversions());
    if (touch->malformed_count() != 0) {
      std::printf("the touch controller saw %" PRIu64 " malformed transfers, for example:\n",
                  touch->malformed_count());
      for (const std::string &e : touch->malformed_examples())
        std::printf("  %s\n", e.c_str());
    }
  } else {
    std::printf("touch: no controller on the board\n");
  }
  for (const std::string &sheet : sheets)
    if (!sheet.empty())
      std::printf("contact sheet: %s\n", (dir / sheet).string().c_str());
  std::printf("pictures, console.txt and summary.json are in %s\n", dir.string().c_str());
  return result.stop == sim::RunResult::Stop::Halted ? 1 : 0;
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
    return run(*options);
  } catch (const simapp::ScenarioError &e) {
    std::fprintf(stderr, "paneldemo-sim: %s\n", e.what());
    return 2;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "paneldemo-sim: %s\n", e.what());
    return 2;
  }
}
