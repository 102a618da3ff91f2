// Speed of the simulated board, on the host.
//
//   BM_LcdClearWhite    the firmware's lcd_clear(WHITE): window set-up and 384000 pixel
//                       stores, each through the bus window, the simulated FSMC (virtual
//                       time charged) and the panel model. items/s = bus writes per second.
//   BM_PanelWriteData   the panel model's write_data alone, pixels streamed into the frame
//                       memory. items/s = data words per second.
//   BM_WholeCycle       a fresh board, the firmware from its reset entry through one whole
//                       demo cycle (31.7 s of virtual time). virtual_s/s = virtual seconds
//                       per host second.
//
// Every benchmark checks what it measured (write counts, frame memory, console line) and
// stops with an error when the work was not done, so the figures cannot come from code the
// compiler left out.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "fsmc.h"
#include "gpio.h"
#include "lcd.h"
#include "main.h"
#include "sim/board/board.h"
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
  for (auto _ : state) {
    lcd_clear(WHITE);
    benchmark::ClobberMemory();
  }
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
}
BENCHMARK(BM_LcdClearWhite)->Unit(benchmark::kMillisecond);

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

} // namespace

BENCHMARK_MAIN();
