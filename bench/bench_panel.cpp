// Speed of the simulated board, on the host.
//
//   BM_LcdClearWhite    the firmware's lcd_clear(WHITE): window set-up and 384000 pixel
//                       stores, each through the bus window, the simulated FSMC (virtual
//                       time charged) and the panel model. items/s = bus writes per second;
//                       of_reference = that rate over the reference loop's, measured in
//                       the same benchmark (the share of the limit the bus path reaches).
//   BM_WindowCursorReference  the limit: a plain loop that walks a window cursor over a
//                       frame and stores each word, the same code of_reference divides
//                       by. items/s = words per second.
//   BM_PanelWriteData   the panel model's write_data alone, pixels streamed into the frame
//                       memory. items/s = data words per second.
//   BM_WholeCycle       a fresh board, the firmware from its reset entry through one whole
//                       demo cycle (31.7 s of virtual time). virtual_s/s = virtual seconds
//                       per host second.
//   BM_ImageCycle       the same with the F407 chip image on the emulated core (built by the
//                       f407 preset): virtual_s/s, instructions/s (executed on the core, and
//                       counted with the idle-skipped waits), and native_over_image, the
//                       native engine's virtual_s/s over the image's, both timed here.
//   BM_ImageMpu         a fixed amount of unprivileged work (calls, loads, stores: the image
//                       tests/images/mpu_load.c, built by the f407 preset) with the MPU on
//                       and with it never set up, both run to their end here:
//                       mpu_on_over_off, the host time of the first over the second's.
//
// Every benchmark checks what it measured (write counts, frame memory, console line) and
// stops with an error when the work was not done, so the figures cannot come from code the
// compiler left out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "fsmc.h"
#include "gpio.h"
#include "lcd.h"
#include "main.h"
#include "sim/board/board.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"
#include "sim/core/virtual_clock.h"
#include "sim/devices/nt35510.h"
#include "tim.h"
#include "usart.h"

namespace {

constexpr std::uint64_t kPixels = std::uint64_t(sim::Nt35510::kPixels);
// A clear: eight register/data pairs for the window, the memory-write command, the pixels.
constexpr std::uint64_t kAccessesPerClear = 17 + kPixels;

// The set-up steps of main on the F407 board, then the panel's start-up.
void bring_up_panel()
{
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  MX_FSMC_Init();
  MX_TIM6_Init();
  MX_USART3_UART_Init();
  lcd_init();
}

bool frame_is(const sim::Nt35510 &panel, std::uint16_t colour)
{
  for (std::uint16_t v : panel.state().memory)
    if (v != colour)
      return false;
  return true;
}

// The work a streamed data store must do at least: the word into the frame at a window
// cursor that steps along the row and wraps to the next one. No virtual time, no bus.
class WindowCursor
{
public:
  explicit WindowCursor(std::vector<std::uint16_t> &frame) : frame_(frame.data()) {}
  void put(std::uint16_t word)
  {
    frame_[index_] = word;
    if (x_ < kLast) [[likely]] {
      ++x_;
      ++index_;
      return;
    }
    x_ = 0;
    y_ = y_ < sim::Nt35510::kHeight - 1 ? y_ + 1 : 0;
    index_ = std::ptrdiff_t(y_) * sim::Nt35510::kWidth;
  }

private:
  static constexpr int kLast = sim::Nt35510::kWidth - 1;
  std::uint16_t *frame_;
  std::ptrdiff_t index_ = 0;
  int x_ = 0, y_ = 0;
};

// Streams `frames` whole frames through the cursor, alternating white and black; returns
// the colour of the last. Never inlined: BM_WindowCursorReference and the ratio's
// reference run this one piece of code (inlined in each, the compiler made two loops
// that ran 1.8 times apart).
[[gnu::noinline]] std::uint16_t stream_frames(std::vector<std::uint16_t> &frame, std::uint64_t frames)
{
  WindowCursor cursor(frame);
  std::uint16_t colour = frame[0];
  for (std::uint64_t f = 0; f < frames; ++f) {
    colour = colour == WHITE ? BLACK : WHITE;
    for (std::uint64_t i = 0; i < kPixels; ++i)
      cursor.put(colour);
    benchmark::ClobberMemory();
  }
  return colour;
}

bool frame_holds(const std::vector<std::uint16_t> &frame, std::uint16_t colour)
{
  for (std::uint16_t v : frame)
    if (v != colour)
      return false;
  return true;
}

// Processor time of this thread: a ratio of two loops timed one after the other is less
// disturbed by other work on the machine than wall time.
double thread_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Words per second of the reference loop, timed here (for a ratio in the same run).
double reference_rate()
{
  std::vector<std::uint16_t> frame(kPixels);
  constexpr std::uint64_t kFrames = 40;
  const double start = thread_seconds();
  const std::uint16_t colour = stream_frames(frame, kFrames);
  const double seconds = thread_seconds() - start;
  return frame_holds(frame, colour) ? double(kFrames * kPixels) / seconds : 0;
}

void BM_WindowCursorReference(benchmark::State &state)
{
  std::vector<std::uint16_t> frame(kPixels);
  std::uint16_t colour = 0;
  for (auto _ : state)
    colour = stream_frames(frame, 1);
  if (state.iterations() == 0)
    return;
  if (!frame_holds(frame, colour)) {
    state.SkipWithError("the frame does not hold the last frame streamed");
    return;
  }
  state.SetItemsProcessed(std::int64_t(std::uint64_t(state.iterations()) * kPixels));
}

void BM_LcdClearWhite(benchmark::State &state)
{
  sim::Board board;
  bring_up_panel();
  if (board.panel().unknown_count() != 0) {
    state.SkipWithError("the panel model did not understand the start-up");
    return;
  }
  const std::uint64_t writes_before = board.mcu().fsmc.writes();
  const sim::Time time_before = board.clock().now();
  const double reference_before = reference_rate();
  const double start = thread_seconds();
  for (auto _ : state) {
    lcd_clear(WHITE);
    benchmark::ClobberMemory();
  }
  const double seconds = thread_seconds() - start;
  const double reference = (reference_before + reference_rate()) / 2;
  const std::uint64_t clears = std::uint64_t(state.iterations());
  const std::uint64_t writes = board.mcu().fsmc.writes() - writes_before;
  if (clears == 0)
    return;
  if (writes != clears * kAccessesPerClear || !frame_is(board.panel(), WHITE) ||
      board.mcu().fsmc.lost() != 0) {
    state.SkipWithError(("expected " + std::to_string(kAccessesPerClear) + " bus writes a clear, saw " +
                         std::to_string(writes / clears))
                            .c_str());
    return;
  }
  state.SetItemsProcessed(std::int64_t(writes));
  state.counters["writes_per_clear"] = double(writes) / double(clears);
  state.counters["virtual_ms_per_clear"] =
      sim::to_seconds(board.clock().now() - time_before) * 1000.0 / double(clears);
  state.counters["reference_per_s"] = reference;
  state.counters["of_reference"] = reference > 0 ? double(writes) / seconds / reference : 0;
}
BENCHMARK(BM_LcdClearWhite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowCursorReference)->Unit(benchmark::kMillisecond);

void BM_PanelWriteData(benchmark::State &state)
{
  sim::VirtualClock clock;
  sim::Nt35510 panel(clock);
  // The default window is the whole panel; the walk starts over after the last pixel.
  panel.write_command(0x2C00);
  // Each iteration writes one frame; the colour alternates so that every store changes
  // its cell, as a clear of a different colour does.
  std::uint16_t colour = 0;
  for (auto _ : state) {
    colour = colour == WHITE ? BLACK : WHITE;
    for (std::uint64_t i = 0; i < kPixels; ++i)
      panel.write_data(colour);
    benchmark::ClobberMemory();
  }
  if (state.iterations() == 0)
    return;
  if (!frame_is(panel, colour) || panel.unknown_count() != 0) {
    state.SkipWithError("the frame memory does not hold the last frame written");
    return;
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * kPixels));
}
BENCHMARK(BM_PanelWriteData)->Unit(benchmark::kMillisecond);

// One whole demo cycle from the reset entry: start-up, the title screen and every display
// screen up to the end of the rotations (about 31.6 s of virtual time).
void BM_WholeCycle(benchmark::State &state)
{
  const sim::Time limit = sim::from_ms(31'700);
  std::uint64_t writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Virtual time starts at zero on a new board: one per cycle.
    auto board = std::make_unique<sim::Board>();
    state.ResumeTiming();
    const sim::RunResult result = board->run(limit);
    state.PauseTiming();
    // lcd_init and the read-back screen each print the identification once.
    if (result.stop != sim::RunResult::Stop::TimeLimit || board->console() != "id is 80id is 80" ||
        !board->glass_lit() || board->mcu().fsmc.lost() != 0) {
      state.SkipWithError("the firmware did not run the cycle with the panel lit");
      break;
    }
    writes += board->mcu().fsmc.writes();
    board.reset();
    state.ResumeTiming();
  }
  if (state.iterations() == 0)
    return;
  state.counters["bus_writes_per_cycle"] = double(writes) / double(state.iterations());
  state.counters["virtual_s/s"] =
      benchmark::Counter(31.7 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeCycle)->Unit(benchmark::kMillisecond);

// Virtual seconds per thread-CPU second of one native cycle, for the ratio of the engines.
double native_cycle_rate(sim::Time limit)
{
  auto board = std::make_unique<sim::Board>();
  const double start = thread_seconds();
  board->run(limit);
  return sim::to_seconds(board->clock().now()) / (thread_seconds() - start);
}

void BM_ImageCycle(benchmark::State &state)
{
  const std::string path = std::string(PANELDEMO_SOURCE_DIR) + "/build-f407/paneldemo_f407.elf";
  std::optional<sim::ElfImage> image;
  try {
    image = sim::ElfImage::load(path);
  } catch (const std::exception &e) {
    state.SkipWithError((std::string(e.what()) + " (cmake --preset f407 && cmake --build --preset f407)").c_str());
    return;
  }
  const sim::Time limit = sim::from_ms(31'700);
  const double native_rate = native_cycle_rate(limit);
  std::uint64_t executed = 0, counted = 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<sim::ImageEngine>(*image);
    sim::ImageEngine &e = *engine;
    auto board = std::make_unique<sim::Board>(sim::BoardConfig{}, std::move(engine));
    state.ResumeTiming();
    const double start = thread_seconds();
    const sim::RunResult result = board->run(limit);
    seconds += thread_seconds() - start;
    state.PauseTiming();
    if (result.stop != sim::RunResult::Stop::TimeLimit || board->console() != "id is 80id is 80" ||
        !board->glass_lit() || board->mcu().fsmc.lost() != 0) {
      state.SkipWithError("the image did not run the cycle with the panel lit");
      break;
    }
    executed += e.stats().instructions - e.stats().skipped;
    counted += e.stats().instructions;
    board.reset();
    state.ResumeTiming();
  }
  if (state.iterations() == 0 || seconds <= 0)
    return;
  const double image_rate = sim::to_seconds(limit) * double(state.iterations()) / seconds;
  state.counters["virtual_s/s"] = image_rate;
  state.counters["executed_instr/s"] = double(executed) / seconds;
  state.counters["counted_instr/s"] = double(counted) / seconds;
  state.counters["native_over_image"] = native_rate / image_rate;
}
BENCHMARK(BM_ImageCycle)->Unit(benchmark::kMillisecond);

// One run of a workload image to its end: host seconds, and its `sum` (0: it did not end).
double run_to_done(const sim::ElfImage &image, std::uint32_t &sum)
{
  auto engine = std::make_unique<sim::ImageEngine>(image);
  sim::ImageEngine &e = *engine;
  sim::Board board(sim::BoardConfig{}, std::move(engine));
  const double start = thread_seconds();
  const sim::RunResult result = board.run(sim::from_ms(60'000));
  const double seconds = thread_seconds() - start;
  sum = result.where == "done" ? e.cpu().read_word(*image.symbol("sum")) : 0;
  return seconds;
}

void BM_ImageMpu(benchmark::State &state)
{
  const std::string dir = std::string(PANELDEMO_SOURCE_DIR) + "/build-f407/tests/images/";
  std::optional<sim::ElfImage> off, on;
  try {
    off = sim::ElfImage::load(dir + "mpu_load_0.elf");
    on = sim::ElfImage::load(dir + "mpu_load_1.elf");
  } catch (const std::exception &e) {
    state.SkipWithError(
        (std::string(e.what()) + " (cmake --preset f407 && cmake --build --preset f407)").c_str());
    return;
  }
  double off_seconds = 0, on_seconds = 0;
  for (auto _ : state) {
    std::uint32_t off_sum = 0, on_sum = 0;
    off_seconds += run_to_done(*off, off_sum);
    on_seconds += run_to_done(*on, on_sum);
    if (off_sum == 0 || on_sum != off_sum) {
      state.SkipWithError("the workload did not end with the same sum both ways");
      break;
    }
  }
  if (off_seconds > 0)
    state.counters["mpu_on_over_off"] = on_seconds / off_seconds;
}
BENCHMARK(BM_ImageMpu)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
