// Interrupt requests from the peripherals with small images of their own (tests/images,
// built by the chip presets, on the start-up of named handlers): TIM6's update interrupt
// against SysTick, with its preloads; the touch controller's pen line through EXTI; the
// console port's transmit and receive interrupts, with serial input from its far end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include <vector>

#include "sim/board/board.h"
#include "sim/core/recorder.h"
#include "sim/engine/elf_image.h"
#include "sim/engine/image_engine.h"

namespace {

struct IrqRun
{
  std::unique_ptr<sim::Board> board;
  sim::ImageEngine *engine = nullptr;
  std::uint32_t word(const char *symbol, unsigned index = 0) const
  {
    return engine->cpu().read_word(*engine->image().symbol(symbol) + 4 * index);
  }
};

class IrqImages : public ::testing::TestWithParam<const char *>
{
protected:
  std::string path(const char *name) const
  {
    return std::string(PANELDEMO_SOURCE_DIR) + "/build-" + GetParam() + "/tests/images/" + name + ".elf";
  }
  IrqRun load(const char *name, sim::BoardConfig config = {})
  {
    if (!std::filesystem::exists(path(name)))
      return {};
    auto engine = std::make_unique<sim::ImageEngine>(sim::ElfImage::load(path(name)));
    IrqRun r;
    r.engine = engine.get();
    r.board = std::make_unique<sim::Board>(config, std::move(engine));
    return r;
  }
};

#define LOAD_OR_SKIP(run, ...)                                                                               \
  IrqRun run = load(__VA_ARGS__);                                                                            \
  if (!run.board)                                                                                            \
  GTEST_SKIP() << "the test images are not built (cmake --preset " << GetParam()                             \
               << " && cmake --build --preset " << GetParam() << ")"

TEST_P(IrqImages, Tim6FiresAtItsRatePreloadsOnUpdate)
{
  LOAD_OR_SKIP(r, "tim6_irq");
  const sim::RunResult result = r.board->run(sim::from_ms(100));
  ASSERT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "done");
  // 10 ms each: every 250 us, then every 500 us (the prescaler doubled), then every 250 us
  // (the auto-reload halved, buffered by ARPE).
  EXPECT_NEAR(double(r.word("counted", 0)), 40.0, 1.0);
  EXPECT_NEAR(double(r.word("counted", 1)), 20.0, 1.0);
  EXPECT_NEAR(double(r.word("counted", 2)), 40.0, 1.0);
  EXPECT_EQ(r.engine->system_control().peek(0xE000E204) & (1U << 22), 0U) << "TIM6 not left pending";

  // The waits between interrupts skipped end at each request, as executing them does.
  LOAD_OR_SKIP(executed, "tim6_irq");
  executed.engine->set_idle_skip(false);
  ASSERT_EQ(executed.board->run(sim::from_ms(100)).stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(executed.board->clock().now(), r.board->clock().now());
  EXPECT_EQ(executed.engine->stats().instructions, r.engine->stats().instructions);
  EXPECT_GT(r.engine->stats().skipped, r.engine->stats().instructions / 2);
}

TEST_P(IrqImages, GeneralTimersUpDownCenterAndOnePulse)
{
  LOAD_OR_SKIP(r, "general_timers");
  const sim::RunResult result = r.board->run(sim::from_ms(100));
  ASSERT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "done");
  // TIM2 every 500 us for 10 ms; the same with APB1 at half the core clock (its timers'
  // clock doubled back); every 250 us once the buffered auto-reload is in force.
  EXPECT_NEAR(double(r.word("counted", 0)), 20.0, 1.0);
  EXPECT_NEAR(double(r.word("counted", 1)), 20.0, 1.0) << "the timer clock is twice PCLK1";
  EXPECT_NEAR(double(r.word("counted", 2)), 40.0, 1.0);
  EXPECT_NEAR(double(r.word("updates", 7)), 30.0, 1.0) << "TIM7, every millisecond";
  // TIM3 down from 599: reloaded at 600 us, at 1 ms 400 steps below; TIM4 up to 700 by
  // 700 us, at 1 ms on its way down, at 2 ms up again from 0 (reached at 1.4 ms).
  constexpr std::uint32_t kDir = 1U << 4;
  EXPECT_NEAR(double(r.word("down_cnt", 0)), 199.0, 30.0);
  EXPECT_NEAR(double(r.word("down_cnt", 1)), 399.0, 30.0);
  EXPECT_EQ(r.word("down_sr") & 1U, 1U) << "UIF at the underflow, without its interrupt";
  EXPECT_NEAR(double(r.word("center_cnt", 0)), 400.0, 30.0);
  EXPECT_EQ(r.word("center_dir", 0), kDir);
  EXPECT_NEAR(double(r.word("center_cnt", 1)), 600.0, 30.0);
  EXPECT_EQ(r.word("center_dir", 1), 0U);
  // One pulse: a single update, the counter stopped at it.
  EXPECT_EQ(r.word("updates", 5), 1U);
  EXPECT_EQ(r.word("opm_cr1") & 1U, 0U) << "CEN cleared by the update";
  EXPECT_EQ(r.word("opm_cnt"), 0U);
  EXPECT_EQ(r.word("wide_arr"), GetParam() == std::string("f407") ? 0x12345678U : 0x5678U);
  EXPECT_EQ(r.engine->system_control().peek(0xE000E200) & (1U << 28), 0U) << "TIM2 not left pending";
  const std::vector<std::string> report = r.engine->report();
  EXPECT_NE(std::find(report.begin(), report.end(), "TIM3.CCR1 written once, not modelled"), report.end());
}

TEST_P(IrqImages, SpiShiftsFramesAtBaudRateReadsOnes)
{
  constexpr std::uint32_t kRxne = 1U << 0, kTxe = 1U << 1, kModf = 1U << 5, kOvr = 1U << 6, kBsy = 1U << 7;
  LOAD_OR_SKIP(r, "spi_master");
  sim::Recorder rec;
  r.board->set_observer(&rec);
  const sim::RunResult result = r.board->run(sim::from_ms(100));
  r.board->set_observer(nullptr);
  ASSERT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "done");
  // Eight bits at PCLK2 / 256 (the reset clock), from the write of DR to RXNE.
  ASSERT_EQ(rec.pins.size(), 2U);
  const double hz = GetParam() == std::string("f103") ? 8e6 : 16e6;
  EXPECT_NEAR(sim::to_seconds(rec.pins[1].t - rec.pins[0].t), 8 * 256 / hz, 5e-6);
  EXPECT_EQ(r.word("sr_sending") & (kBsy | kRxne), kBsy) << "busy, nothing received yet";
  EXPECT_EQ(r.word("first_rx"), 0xFFU) << "nothing drives MISO";
  EXPECT_EQ(r.word("sr_full") & kTxe, 0U) << "the second byte waits while the first is on the line";
  EXPECT_EQ(r.word("sr_overrun") & (kOvr | kRxne | kBsy), kOvr | kRxne);
  EXPECT_EQ(r.word("sr_cleared") & (kOvr | kRxne), 0U) << "a read of DR, then of SR";
  EXPECT_EQ(r.word("frames_rx"), 4U) << "one receive interrupt a frame";
  for (unsigned i = 0; i < 4; ++i)
    EXPECT_EQ(r.word("words_rx", i), 0xFFFFU) << "16-bit frame " << i;
  EXPECT_EQ(r.word("modf_sr") & kModf, kModf);
  EXPECT_EQ(r.word("modf_cr1") & ((1U << 6) | (1U << 2)), 0U) << "SPE and MSTR cleared by the mode fault";
}

// The stylus on the glass: down and up at the given times, one after the other.
class Taps final : private sim::TimedEvent
{
public:
  Taps(sim::Board &board, std::vector<sim::Time> times)
      : board_(board), times_(std::move(times)), slot_(board.clock().attach(*this))
  {
    board.clock().schedule(slot_, times_.front());
  }
  ~Taps() { board_.clock().detach(slot_); }

private:
  void on_time(sim::Time) override
  {
    if (next_ % 2 == 0)
      board_.touch_layer().press(240, 400);
    else
      board_.touch_layer().lift();
    if (++next_ < times_.size())
      board_.clock().schedule(slot_, times_[next_]);
  }
  sim::Board &board_;
  std::vector<sim::Time> times_;
  std::size_t next_ = 0;
  sim::VirtualClock::Slot slot_;
};

TEST_P(IrqImages, PenLineFiresOnItsEdgeFromItsPortOnly)
{
  sim::BoardConfig config;
  config.touch_controller = true;
  config.touch.bounce = false; // one edge a touch
  LOAD_OR_SKIP(r, "exti_pen", config);
  using sim::from_ms;
  // One touch while the line's port is A, two while it takes falling edges, three while it
  // takes rising ones.
  Taps taps(*r.board, {from_ms(4), from_ms(6), from_ms(12), from_ms(13), from_ms(15), from_ms(16),
                       from_ms(22), from_ms(23), from_ms(24), from_ms(25), from_ms(26), from_ms(27)});
  const sim::RunResult result = r.board->run(from_ms(100));
  ASSERT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "done");
  EXPECT_EQ(r.word("edges", 0), 0U) << "the line's port is A";
  EXPECT_EQ(r.word("edges", 1), 2U) << "touch-downs";
  EXPECT_EQ(r.word("level_seen", 1), 0U) << "the pen line is low after a falling edge";
  EXPECT_EQ(r.word("edges", 2), 3U) << "lifts";
  EXPECT_EQ(r.word("level_seen", 2), 1U);
  EXPECT_EQ(r.word("edges", 3), 1U) << "the software trigger";
}

TEST_P(IrqImages, TransmitSendsEachByteOnTxeEndsOnTc)
{
  LOAD_OR_SKIP(r, "usart_tx_irq");
  const sim::RunResult result = r.board->run(sim::from_ms(100));
  ASSERT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "done");
  const std::string text = "sent by interrupts\r\n";
  EXPECT_EQ(r.board->console(), text);
  EXPECT_EQ(r.word("txe_irqs"), text.size());
  EXPECT_EQ(r.word("tc_irqs"), 1U) << "TC rose after a read-modify-write of SR during a character";
  // An idle frame and the text, at 115200 baud (BRR rounded at the reset clock).
  const double brr = GetParam() == std::string("f103") ? 69 : 139;
  const double hz = GetParam() == std::string("f103") ? 8e6 : 16e6;
  const double seconds = sim::to_seconds(r.board->clock().now());
  EXPECT_GT(seconds, (text.size() + 1) * 10 * brr / hz);
  EXPECT_LT(seconds, (text.size() + 1) * 10 * brr / hz + 100e-6);
}

// Bytes for the console port's far end at the given times.
class SerialFeed final : private sim::TimedEvent
{
public:
  SerialFeed(sim::Board &board, std::vector<std::pair<sim::Time, std::string>> parts)
      : board_(board), parts_(std::move(parts)), slot_(board.clock().attach(*this))
  {
    board.clock().schedule(slot_, parts_.front().first);
  }
  ~SerialFeed() { board_.clock().detach(slot_); }

private:
  void on_time(sim::Time) override
  {
    board_.mcu().serial_in(board_.console_usart(), parts_[next_].second);
    if (++next_ < parts_.size())
      board_.clock().schedule(slot_, parts_[next_].first);
  }
  sim::Board &board_;
  std::vector<std::pair<sim::Time, std::string>> parts_;
  std::size_t next_ = 0;
  sim::VirtualClock::Slot slot_;
};

TEST_P(IrqImages, ReceiveEchoesInputUnreadByteOverruns)
{
  constexpr std::uint32_t kOre = 1U << 3, kIdle = 1U << 4, kRxne = 1U << 5;
  // Offered before the firmware set up the port: the far end waits for the receiver.
  LOAD_OR_SKIP(r, "serial_echo");
  SerialFeed feed(*r.board, {{0, "he"}, {sim::from_ms(5), "llo.AB"}});
  const sim::RunResult result = r.board->run(sim::from_ms(100));
  ASSERT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "done");
  EXPECT_EQ(r.board->console(), "hello.");
  EXPECT_EQ(r.word("received"), 6U);
  EXPECT_EQ(r.word("idles"), 1U) << "one idle line, after the first burst";
  EXPECT_EQ(r.word("idle_tick"), 0U) << "an idle frame after it, not when the next burst comes";
  EXPECT_EQ(r.word("sr_after") & (kOre | kIdle | kRxne), kOre | kIdle | kRxne);
  EXPECT_EQ(r.word("byte_after"), std::uint32_t('A')) << "the byte before the overrun is kept";
  EXPECT_EQ(r.word("sr_cleared") & (kOre | kIdle | kRxne), 0U);
  EXPECT_GT(r.board->clock().now(), sim::from_ms(5)) << "the run waited for the second burst";
}

INSTANTIATE_TEST_SUITE_P(, IrqImages, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace
