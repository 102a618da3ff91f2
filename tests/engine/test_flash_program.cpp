// The firmware programming its own flash through the FLASH interface, with a small image
// of tests/images: keys, erase, programming, the errors, code that changes under the core.
#include "image_fixture.h"

namespace {

using FlashProgram = testimages::ChipImages;

TEST_P(FlashProgram, SettingsSurviveAResetAndNewCodeRuns)
{
  LOAD_IMAGE_OR_SKIP(r, "flash_program");
  ASSERT_EQ(r.board->run(sim::from_ms(5000)).stop, sim::RunResult::Stop::SystemReset);
  EXPECT_NE(r.word("locked_before"), 0U);
  EXPECT_EQ(r.word("locked_after_keys"), 0U);
  EXPECT_NE(r.word("eop_seen"), 0U);
  EXPECT_EQ(r.word("first_call"), 42U);
  EXPECT_EQ(r.word("second_call"), 7U) << "the code programmed again runs, not the first translation";
  EXPECT_NE(r.word("error_bits"), 0U) << (m4() ? "PGPERR" : "PGERR");
  if (m4()) {
    EXPECT_EQ(r.word("anded"), 0x0000A5A5U) << "programming clears bits only";
  }
  // Two erases: 20 ms each for a page of the F103, 1 s for a 128 KiB sector of the F407 at x32.
  EXPECT_GE(r.board->clock().now(), m4() ? sim::from_ms(2000) : sim::from_ms(40));

  r.board->system_reset();
  const sim::RunResult second = r.board->run(r.board->clock().now() + sim::from_ms(100));
  const std::uint32_t expected[4] = {m4() ? 0x1111A5A5U : 0xA5A5U, m4() ? 0x22225A5AU : 0x5A5AU,
                                     m4() ? 0x33330001U : 0x0001U, m4() ? 0x44440002U : 0x0002U};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(r.engine->cpu().read_word(*r.image().symbol("settings_after") + 4 * i), expected[i]) << i;
  EXPECT_EQ(r.word("reached_plain_store"), 1U);
  if (m4()) {
    EXPECT_EQ(second.where, "done");
    EXPECT_EQ(r.word("plain_store_flags"), 0x80U) << "PGSERR";
  } else {
    EXPECT_EQ(second.where, "HardFault_Handler") << "a store without PG is a bus error";
  }
  std::uint8_t byte = 0;
  r.engine->cpu().read_memory(m4() ? 0x08060020 : 0x0807F810, {&byte, 1});
  EXPECT_EQ(byte, 0xFFU) << "the plain store changed nothing";
}

INSTANTIATE_TEST_SUITE_P(, FlashProgram, ::testing::Values("f103", "f407"));

} // namespace
