// paneldemo-calibrate-BOARD IMAGE: measures, from a whole cycle of the chip image against
// the same cycle of the native build, the core's work before each kind of bus access that
// the native build does not count (the firmware's own loops and calls), and prints it as
// the native build's table of costs (platform/host/src/bus_work_BOARD.inc, in hundredths of
// a cycle; scripts/calibrate.sh writes both boards' tables).
//
// The two runs make the same bus accesses in the same order. Between two accesses each run
// spends busy time (its waits taken out); the image's minus the native's is the work the
// native build leaves out. Its mean before each kind of access is a first estimate; the
// table is the fit, from there, that makes each screen's time (the accesses between two of
// the image's pictures) closest to the image's, relative to the screen's length.
#include <array>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

#include "sim/board/board.h"
#include "sim/board/glass_camera.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace {

#if defined(PANELDEMO_BOARD_f103)
constexpr const char *kBoard = "f103";
#else
constexpr const char *kBoard = "f407";
#endif

// Each access's kind and the busy time that led to it (with the access's own bus cycles).
class BusyLog final : public sim::BoardObserver
{
public:
  explicit BusyLog(const sim::VirtualClock &clock) : clock_(clock) {}
  void on_bus(sim::Time t, sim::BusOp op, std::uint16_t value) override
  {
    const sim::Time waited = clock_.waited();
    const sim::Time span = t - last_time_, idle = waited - last_waited_;
    busy.push_back(span > idle ? span - idle : 0);
    kind.push_back(std::uint8_t(kinds_.next(op, value)));
    last_time_ = t;
    last_waited_ = waited;
  }
  void on_pin(sim::Time, char, int, bool) override {}
  void on_uart(sim::Time, int, std::uint8_t) override {}
  std::vector<sim::Time> busy;
  std::vector<std::uint8_t> kind;

private:
  const sim::VirtualClock &clock_;
  sim::Time last_time_ = 0, last_waited_ = 0;
  sim::BusWorkKinds kinds_;
};

// Where the screens end: the accesses made before each picture, and its time.
class ScreenEnds final : public sim::PictureSink
{
public:
  explicit ScreenEnds(const BusyLog &log) : log_(log) {}
  void on_picture(const sim::Picture &p) override
  {
    accesses.push_back(log_.busy.size());
    times.push_back(p.since_previous);
  }
  std::vector<std::size_t> accesses;
  std::vector<sim::Time> times;

private:
  const BusyLog &log_;
};

struct Run
{
  std::unique_ptr<BusyLog> log;
  std::unique_ptr<ScreenEnds> screens;
  sim::RunResult result;
  std::uint32_t hclk_hz = 0;
};

Run run_cycle(std::unique_ptr<sim::Board> board)
{
  Run r;
  r.log = std::make_unique<BusyLog>(board->clock());
  r.screens = std::make_unique<ScreenEnds>(*r.log);
  board->set_observer(r.log.get());
  {
    sim::GlassCamera camera(*board, *r.screens);
    r.result = board->run(sim::from_ms(120'000));
  }
  board->set_observer(nullptr);
  r.hclk_hz = board->mcu().rcc.hclk_hz();
  return r;
}

constexpr int kKinds = sim::kBusWorkKinds;
using Vector = std::array<double, kKinds>;

// Solves a x = b (Gaussian elimination with partial pivoting); a is small and positive
// definite here.
Vector solve(std::array<Vector, kKinds> a, Vector b)
{
  for (int c = 0; c < kKinds; ++c) {
    int pivot = c;
    for (int r = c + 1; r < kKinds; ++r)
      if (std::fabs(a[std::size_t(r)][std::size_t(c)]) > std::fabs(a[std::size_t(pivot)][std::size_t(c)]))
        pivot = r;
    std::swap(a[std::size_t(c)], a[std::size_t(pivot)]);
    std::swap(b[std::size_t(c)], b[std::size_t(pivot)]);
    for (int r = c + 1; r < kKinds; ++r) {
      const double f = a[std::size_t(r)][std::size_t(c)] / a[std::size_t(c)][std::size_t(c)];
      for (int k = c; k < kKinds; ++k)
        a[std::size_t(r)][std::size_t(k)] -= f * a[std::size_t(c)][std::size_t(k)];
      b[std::size_t(r)] -= f * b[std::size_t(c)];
    }
  }
  Vector x{};
  for (int r = kKinds - 1; r >= 0; --r) {
    double v = b[std::size_t(r)];
    for (int k = r + 1; k < kKinds; ++k)
      v -= a[std::size_t(r)][std::size_t(k)] * x[std::size_t(k)];
    x[std::size_t(r)] = v / a[std::size_t(r)][std::size_t(r)];
  }
  return x;
}

// The costs c >= 0 minimising the sum over screens of ((n_s . c - extra_s) / length_s)^2,
// held near the means `prior` (a weight as large as the data's own, so that
// kinds seen together do not trade absurd costs); a kind seldom seen stays at its mean.
Vector fit(const std::vector<Vector> &n, const std::vector<double> &extra, const std::vector<double> &length,
           const Vector &prior, const Vector &count)
{
  std::array<bool, kKinds> rare{};
  for (int i = 0; i < kKinds; ++i)
    rare[std::size_t(i)] = count[std::size_t(i)] < 10'000;
  std::array<bool, kKinds> free{};
  free.fill(true);
  Vector c = prior;
  for (int round = 0; round < kKinds; ++round) {
    std::array<Vector, kKinds> a{};
    Vector b{};
    for (std::size_t s = 0; s < n.size(); ++s) {
      const double w = 1.0 / (length[s] * length[s]);
      for (int i = 0; i < kKinds; ++i) {
        for (int j = 0; j < kKinds; ++j)
          a[std::size_t(i)][std::size_t(j)] += w * n[s][std::size_t(i)] * n[s][std::size_t(j)];
        b[std::size_t(i)] += w * n[s][std::size_t(i)] * extra[s];
      }
    }
    for (int i = 0; i < kKinds; ++i) {
      const double mu = 3.0 * a[std::size_t(i)][std::size_t(i)] + 1e-12;
      a[std::size_t(i)][std::size_t(i)] += mu;
      b[std::size_t(i)] += mu * prior[std::size_t(i)];
      if (!free[std::size_t(i)] || rare[std::size_t(i)]) { // held at 0, or at its mean
        for (int j = 0; j < kKinds; ++j) {
          b[std::size_t(j)] -=
              a[std::size_t(j)][std::size_t(i)] * (free[std::size_t(i)] ? prior[std::size_t(i)] : 0);
          a[std::size_t(j)][std::size_t(i)] = 0;
        }
        a[std::size_t(i)].fill(0);
        a[std::size_t(i)][std::size_t(i)] = 1;
        b[std::size_t(i)] = free[std::size_t(i)] ? prior[std::size_t(i)] : 0;
      }
    }
    c = solve(a, b);
    bool clipped = false;
    for (int i = 0; i < kKinds; ++i)
      if (free[std::size_t(i)] && !rare[std::size_t(i)] && c[std::size_t(i)] < 0)
        free[std::size_t(i)] = false, clipped = true;
    if (!clipped)
      break;
  }
  for (double &v : c)
    v = std::max(v, 0.0);
  return c;
}

} // namespace

int main(int argc, char **argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: paneldemo-calibrate-%s IMAGE.elf\n", kBoard);
    return 2;
  }
  try {
    sim::BoardConfig config;
    config.touch_controller = false;
    config.calibrated = false; // the native build's uncalibrated time: what the table adds to
    Run native = run_cycle(std::make_unique<sim::Board>(config));
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(argv[1]));
    Run image = run_cycle(std::make_unique<sim::Board>(config, std::move(engine)));
    if (native.log->kind != image.log->kind) {
      std::fprintf(stderr,
                   "paneldemo-calibrate-%s: the runs' bus accesses differ (%zu and %zu): is %s built "
                   "from these sources?\n",
                   kBoard, native.log->kind.size(), image.log->kind.size(), argv[1]);
      return 1;
    }
    if (native.hclk_hz != image.hclk_hz || native.hclk_hz == 0) {
      std::fprintf(stderr, "paneldemo-calibrate-%s: the runs end at different core clocks\n", kBoard);
      return 1;
    }
    // Per kind: the image's extra busy time, in core cycles, summed; and the accesses.
    Vector extra{}, count{};
    const double ticks_per_cycle = double(sim::kReferenceHz) / double(native.hclk_hz);
    std::vector<Vector> screen_counts;
    std::vector<double> screen_extra, screen_length;
    const std::vector<std::size_t> &ends = image.screens->accesses;
    std::size_t screen = 0;
    Vector n{};
    double e = 0;
    for (std::size_t i = 0; i <= native.log->kind.size(); ++i) {
      while (screen < ends.size() && ends[screen] == i) {
        screen_counts.push_back(n);
        screen_extra.push_back(e);
        screen_length.push_back(double(image.screens->times[screen]) / ticks_per_cycle + 1);
        n = {}, e = 0, ++screen;
      }
      if (i == native.log->kind.size())
        break;
      const std::size_t k = image.log->kind[i];
      const double d = (double(image.log->busy[i]) - double(native.log->busy[i])) / ticks_per_cycle;
      extra[k] += d, count[k] += 1;
      n[k] += 1, e += d;
    }
    // A fill is charged no more than the image's quickest fill loop (a clear) costs, so
    // that no still glass (clears of the same colour in a row) lasts longer natively than on
    // the image: the camera's pictures stay the same.
    double fill_cap = 1e9;
    {
      double sum = 0;
      std::size_t run = 0;
      for (std::size_t i = 0; i <= image.log->kind.size(); ++i) {
        if (i < image.log->kind.size() && image.log->kind[i] == sim::kWorkFill) {
          sum += (double(image.log->busy[i]) - double(native.log->busy[i])) / ticks_per_cycle, ++run;
          continue;
        }
        if (run >= 8192)
          fill_cap = std::min(fill_cap, sum / double(run));
        sum = 0, run = 0;
      }
    }
    Vector mean{};
    for (int k = 0; k < kKinds; ++k)
      mean[std::size_t(k)] =
          count[std::size_t(k)] ? std::max(0.0, extra[std::size_t(k)] / count[std::size_t(k)]) : 0;
    // How far the screen furthest from the image's stays with a table.
    const auto worst_of = [&](const Vector &c) {
      double worst = 0;
      for (std::size_t sc = 0; sc < screen_counts.size(); ++sc) {
        double got = 0;
        for (int k = 0; k < kKinds; ++k)
          got += screen_counts[sc][std::size_t(k)] * c[std::size_t(k)];
        worst = std::max(worst, std::fabs(got - screen_extra[sc]) / screen_length[sc]);
      }
      return worst;
    };
    Vector prior = mean, fitted = count;
    prior[sim::kWorkFill] = std::min(mean[sim::kWorkFill], fill_cap);
    fitted[sim::kWorkFill] = 0; // held at that
    const Vector cost = fit(screen_counts, screen_extra, screen_length, prior, fitted);
    std::printf("// The core's work before each kind of bus access that the native build's platform\n"
                "// calls do not count, in hundredths of a core cycle (command store, data store in a\n"
                "// fill, a short repeat, a new word, load). Written by scripts/calibrate.sh\n"
                "// from paneldemo-calibrate-%s: a whole cycle of the chip image against the native\n"
                "// build's (%zu bus accesses).\n",
                kBoard, native.log->kind.size());
    std::printf("{");
    for (int k = 0; k < kKinds; ++k)
      std::printf("%s%" PRIu32, k ? ", " : "", std::uint32_t(cost[std::size_t(k)] * 100 + 0.5));
    std::printf("}\n");
    for (int k = 0; k < kKinds; ++k)
      std::fprintf(stderr, "%-28s %10.0f accesses, %8.2f cycles each (mean %.2f)\n", sim::kBusWorkNames[k],
                   count[std::size_t(k)], cost[std::size_t(k)], mean[std::size_t(k)]);
    const double worst = worst_of(cost);
    std::fprintf(stderr, "%zu pictures; ", image.screens->accesses.size());
    std::fprintf(stderr, "%zu screens: the worst differs from the image's by %.2f %%\n", screen_counts.size(),
                 worst * 100);
    return 0;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "paneldemo-calibrate-%s: %s\n", kBoard, e.what());
    return 1;
  }
}
