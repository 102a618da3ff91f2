// Speed of a whole simulator run, as a user starts it: one demo cycle of the board linked
// into this program with the virtual user, every picture, the contact sheet, the summary
// and the report, into a scratch directory.
//
//   BM_WholeRun/encoders:N   wall seconds of a run with N encoder threads (0: pictures
//                            encoded in the run's thread); virtual_s/s = virtual seconds
//                            per wall second; cpu_s = processor seconds of all threads.
//                            On one core (taskset -c 0) wall and processor time agree.
//   BM_TracedRun/replaced:R  each iteration a run without and one with --trace, one after
//                            the other, the trace into a new file (R = 0) or over the
//                            earlier iteration's trace, on the disk as a minute after its
//                            run (R = 1: synced, its blocks allocated); traced_over_untraced
//                            = the ratio of their total wall times, best_over_best = the
//                            ratio of the fastest of each.
//
// Every run must end in the firmware's reset with its pictures written; otherwise the
// benchmark reports an error instead of a figure.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "sim/app/options.h"
#include "sim/app/run/run.h"
#include "sim/board/board.h"

namespace {

namespace fs = std::filesystem;

// A directory under the system's temporary one, removed with everything in it.
class ScratchDir
{
public:
  ScratchDir()
  {
    std::string pattern = (fs::temp_directory_path() / "bench_run.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "cannot make a scratch directory");
    path_ = pattern;
  }
  ~ScratchDir()
  {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;
  const fs::path &path() const { return path_; }

private:
  fs::path path_;
};

// The run's terminal lines go to /dev/null while it lives.
class QuietStdout
{
public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO))
  {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::close(null);
    }
  }
  ~QuietStdout()
  {
    std::fflush(stdout);
    if (saved_ >= 0) {
      ::dup2(saved_, STDOUT_FILENO);
      ::close(saved_);
    }
  }
  QuietStdout(const QuietStdout &) = delete;
  QuietStdout &operator=(const QuietStdout &) = delete;

private:
  int saved_;
};

double process_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct RunFigures
{
  double wall_s = 0, cpu_s = 0, virtual_s = 0;
  std::string error; // why the run does not count
};

// One whole cycle of the linked board into `out`, traced into `trace` when not empty.
RunFigures whole_run(const fs::path &out, int encoders, const std::string &trace = {})
{
  // As the user's command line would say it, with its defaults.
  std::vector<std::string> args{"--board",    PANELDEMO_BENCH_BOARD, "--out",
                                out.string(), "--encoders",          std::to_string(encoders)};
  if (!trace.empty())
    args.insert(args.end(), {"--trace", trace});
  std::string mistake;
  const std::optional<simapp::Options> parsed = simapp::parse_options(args, mistake);
  RunFigures f;
  if (!parsed) {
    f.error = mistake;
    return f;
  }
  const simapp::Options &o = *parsed;
  const simapp::BoardFactory board = [](const sim::BoardConfig &config) {
    return std::make_unique<sim::Board>(config);
  };
  int status = 0;
  const double cpu_start = process_seconds();
  const auto start = std::chrono::steady_clock::now();
  try {
    QuietStdout quiet;
    status = simapp::run_simulation(o, board);
  } catch (const std::exception &e) {
    f.error = e.what();
    return f;
  }
  f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.cpu_s = process_seconds() - cpu_start;
  if (status != 0)
    f.error = "the run exited with status " + std::to_string(status);
  else if (!fs::exists(out / "contact-cycle-1.png") || !fs::exists(out / "summary.json"))
    f.error = "the run wrote no contact sheet or no summary";
  return f;
}

// Virtual seconds of the cycle, from the summary the run wrote.
double virtual_seconds(const fs::path &out)
{
  std::FILE *f = std::fopen((out / "summary.json").string().c_str(), "r");
  if (f == nullptr)
    return 0;
  char text[4096];
  const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  const char *key = std::strstr(text, "\"virtual_time_s\": ");
  return key ? std::strtod(key + 18, nullptr) : 0;
}

void BM_WholeRun(benchmark::State &state)
{
  const ScratchDir scratch;
  const int encoders = int(state.range(0));
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    const RunFigures f = whole_run(scratch.path() / "out", encoders);
    if (!f.error.empty()) {
      state.SkipWithError(f.error.c_str());
      return;
    }
    state.SetIterationTime(f.wall_s);
    cpu += f.cpu_s;
    wall += f.wall_s;
  }
  const double n = double(state.iterations());
  const double virtual_s = virtual_seconds(scratch.path() / "out");
  state.counters["wall_s"] = wall / n;
  state.counters["cpu_s"] = cpu / n;
  state.counters["virtual_s/s"] = virtual_s * n / wall;
}
BENCHMARK(BM_WholeRun)
    ->ArgName("encoders")
    ->Arg(0)
    ->Arg(1)
    ->Arg(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// Writes the file's data and metadata to the disk, as the system does within a minute.
bool sync_file(const fs::path &path)
{
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  if (fd >= 0)
    ::close(fd);
  return synced;
}

void BM_TracedRun(benchmark::State &state)
{
  const ScratchDir scratch;
  const fs::path trace = scratch.path() / "trace.txt";
  const bool replaced = state.range(0) != 0;
  if (replaced) {
    const RunFigures first = whole_run(scratch.path() / "traced", 1, trace.string());
    if (!first.error.empty()) {
      state.SkipWithError(first.error.c_str());
      return;
    }
  }
  double plain = 0, traced = 0;
  double best_plain = 1e9, best_traced = 1e9;
  for (auto _ : state) {
    // A new file, or the earlier trace as a user's second run finds it.
    state.PauseTiming();
    std::error_code ignored;
    if (!replaced)
      fs::remove(trace, ignored);
    else if (!sync_file(trace)) {
      state.SkipWithError("cannot sync the earlier trace");
      return;
    }
    state.ResumeTiming();
    const RunFigures a = whole_run(scratch.path() / "plain", 1);
    const RunFigures b = whole_run(scratch.path() / "traced", 1, trace.string());
    if (!a.error.empty() || !b.error.empty()) {
      state.SkipWithError((a.error.empty() ? b.error : a.error).c_str());
      return;
    }
    if (fs::file_size(trace) < 1'000'000) {
      state.SkipWithError("the trace of a whole cycle is too short");
      return;
    }
    state.SetIterationTime(b.wall_s);
    plain += a.wall_s;
    traced += b.wall_s;
    best_plain = std::min(best_plain, a.wall_s);
    best_traced = std::min(best_traced, b.wall_s);
  }
  const double n = double(state.iterations());
  state.counters["untraced_s"] = plain / n;
  state.counters["traced_s"] = traced / n;
  state.counters["traced_over_untraced"] = traced / plain;
  // On a shared or virtual machine the fastest of each is the one least disturbed.
  state.counters["best_over_best"] = best_traced / best_plain;
}
BENCHMARK(BM_TracedRun)
    ->ArgName("replaced")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(7);

} // namespace

BENCHMARK_MAIN();
