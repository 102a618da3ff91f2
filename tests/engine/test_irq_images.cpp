// Interrupt requests from the peripherals with small images of their own (tests/images,
// built by the chip presets, on the start-up of named handlers): TIM6's update interrupt
// against SysTick, with its preloads.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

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

INSTANTIATE_TEST_SUITE_P(Boards, IrqImages, ::testing::Values("f103", "f407"));

} // namespace
