// The chip's memory map beyond the modelled peripheral blocks, with small images of
// tests/images: bit-band aliases, the ITM on the console, the identity words, the FSMC
// regions with nothing on them.
#include "image_fixture.h"

#include <algorithm>

#include "sim/core/recorder.h"

namespace {

using MemoryMap = testimages::ChipImages;

TEST_P(MemoryMap, BitBandAliasesTraceBlockAndIdWords)
{
  LOAD_IMAGE_OR_SKIP(r, "memory_map");
  sim::Recorder rec;
  r.board->set_observer(&rec);
  const sim::RunResult result = r.board->run(sim::from_ms(10));
  r.board->set_observer(nullptr);

  // SRAM: one word per bit; only bit 0 of a written value counts.
  EXPECT_EQ(r.word("sram_after_set"), 0x80000008U);
  EXPECT_EQ(r.word("sram_bit_read"), 1U) << "bit 31 set, bit 2 clear";
  EXPECT_EQ(r.word("sram_after_clear"), 0x00000008U);
  // Peripherals: the port's clock enabled and PB0 driven high through the aliases.
  EXPECT_EQ(r.word("clock_word") & (1U << (m4() ? 1 : 3)), m4() ? 2U : 8U);
  EXPECT_EQ(r.word("pin_read"), 1U);
  ASSERT_FALSE(rec.pins.empty());
  EXPECT_EQ(rec.pins.back().port, 'B');
  EXPECT_EQ(rec.pins.back().pin, 0);
  EXPECT_TRUE(rec.pins.back().level);

  // What the ITM sent before TRCENA, or while its lock held, is lost.
  EXPECT_EQ(r.board->console(), "itm ok\n");

  EXPECT_EQ(r.word("idcode"), m4() ? 0x10076413U : 0x10036414U);
  EXPECT_EQ(r.word("flash_kib"), 512U);
  EXPECT_NE(r.word("unique_id"), 0U);
  EXPECT_EQ(r.word("option_bytes"), m4() ? 0x5513AAECU : 0x00FF5AA5U);

  // Region 1 (enabled at reset) reads the undriven bus; region 2 (disabled) is a bus error.
  EXPECT_EQ(r.word("region1_word"), 0xFFFFFFFFU);
  EXPECT_EQ(r.word("reached_region2"), 1U);
  EXPECT_EQ(result.stop, sim::RunResult::Stop::Halted);
  EXPECT_EQ(result.where, "HardFault_Handler");
  EXPECT_NE(r.engine->system_control().peek(0xE000ED28) & (1U << 10), 0U) << "CFSR.IMPRECISERR";
}

TEST_P(MemoryMap, PresentBlockKeepsWordsAndReportsUses)
{
  LOAD_IMAGE_OR_SKIP(r, "present");
  const sim::RunResult result = r.board->run(sim::from_ms(10));
  EXPECT_EQ(result.where, "done");
  EXPECT_EQ(r.word("i2c_trise"), 0x0002U) << "its reset value";
  EXPECT_EQ(r.word("i2c_cr1"), 0x0481U);
  EXPECT_EQ(r.word("tim1_arr"), 0xFFFFU);
  const std::vector<std::string> report = r.engine->report();
  auto has = [&](const std::string &line) {
    return std::find(report.begin(), report.end(), line) != report.end();
  };
  EXPECT_TRUE(has("I2C2.CR1 written 3 times, read once, not modelled"));
  EXPECT_TRUE(has("I2C2.TRISE read once, not modelled"));
  EXPECT_TRUE(has("TIM1.ARR read once, not modelled"));
  EXPECT_EQ(r.engine->registers().unknown_count(), 0U);
}

INSTANTIATE_TEST_SUITE_P(, MemoryMap, ::testing::Values("f103", "f407"),
                         [](const ::testing::TestParamInfo<const char *> &board) {
                           return std::string(board.param);
                         });

} // namespace
