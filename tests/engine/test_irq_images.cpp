// Interrupt requests from the peripherals with small images of their own (tests/images,
// built by the chip presets, on the start-up of named handlers): TIM6's update interrupt
// against SysTick, with its preloads; the touch controller's pen line through EXTI.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <vector>

#include "sim/board/board.h"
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

TEST_P(IrqImages, Tim6UpdatesInterruptAtTheirRateAndThePreloadsTakeEffectAtTheNextUpdate)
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

TEST_P(IrqImages, ThePenLineInterruptsOnTheSelectedEdgeFromItsPortOnly)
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

INSTANTIATE_TEST_SUITE_P(Boards, IrqImages, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace
