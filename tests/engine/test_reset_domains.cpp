// What a reset leaves and what causes one, with small images of tests/images: the
// independent watchdog's reset and its flag, the backup domain and the reset flags
// across a software reset.
#include "image_fixture.h"

#include "sim/core/recorder.h"

namespace {

using testimages::ChipImages;
using ResetDomains = ChipImages;

TEST_P(ResetDomains, IwdgResetsFirmwareThatStopsRefreshing)
{
  LOAD_IMAGE_OR_SKIP(r, "watchdog");
  sim::Recorder rec;
  r.board->set_observer(&rec);
  const sim::RunResult first = r.board->run(sim::from_ms(500));
  r.board->set_observer(nullptr);
  ASSERT_EQ(first.stop, sim::RunResult::Stop::SystemReset);
  EXPECT_EQ(r.word("protected_rlr"), 0xFFFU) << "RLR written without the key";
  // The reset comes 100 × 4 oscillator periods after the last refresh (40 kHz on the F1,
  // 32 kHz on the F4), the refreshes before it having held it off.
  ASSERT_EQ(rec.pins.size(), 7U) << "PB0 toggled at each refresh after the first";
  const sim::Time timeout = 400 * sim::period_of(m4() ? 32'000 : 40'000);
  const sim::Time last_refresh = rec.pins.back().t;
  EXPECT_GE(r.board->clock().now(), last_refresh + timeout);
  EXPECT_LE(r.board->clock().now(), last_refresh + timeout + sim::from_us(20));
  EXPECT_LT(rec.pins.back().t - rec.pins.front().t, timeout * 8) << "refreshed for longer than one timeout";

  r.board->system_reset();
  EXPECT_EQ(r.board->run(sim::from_ms(1000)).where, "done");
  // IWDGRSTF and PINRSTF (the reset pulse on the pin), with the power-on flags still set.
  EXPECT_EQ(r.word("csr_after"), m4() ? 0x2E000000U : 0x2C000000U);
}

TEST_P(ResetDomains, BackupAndResetFlagsSurviveSoftReset)
{
  LOAD_IMAGE_OR_SKIP(r, "backup");
  ASSERT_EQ(r.board->run(sim::from_ms(10)).stop, sim::RunResult::Stop::SystemReset);
  EXPECT_EQ(r.word("backup_without_dbp"), 0U) << "written before DBP";
  EXPECT_EQ(r.word("bdcr_without_dbp"), 0U) << "written before DBP";
  r.board->system_reset();
  const sim::Time lse_on = r.board->clock().now();
  EXPECT_EQ(r.board->run(sim::from_ms(4000)).where, "done");
  EXPECT_EQ(r.word("csr_after"), (m4() ? 0x1E000000U : 0x1C000000U) | 0U) << "SFTRSTF, PINRSTF, PORRSTF";
  EXPECT_EQ(r.word("csr_after_rmvf"), 0U);
  EXPECT_EQ(r.word("backup_after"), m4() ? 0xA5C3F00DU : 0xA5C3U);
  EXPECT_EQ(r.word("bdcr_after") & 1U, 1U) << "LSEON kept";
  EXPECT_GE(r.board->clock().now(), lse_on + sim::from_ms(1900)) << "the crystal's start-up";
  EXPECT_NE(r.word("hsical"), 0U);
}

TEST_P(ResetDomains, APowerOnClearsTheBackupDomain)
{
  LOAD_IMAGE_OR_SKIP(r, "backup");
  ASSERT_EQ(r.board->run(sim::from_ms(10)).stop, sim::RunResult::Stop::SystemReset);
  r.board->power_on();
  ASSERT_EQ(r.board->run(sim::from_ms(10)).stop, sim::RunResult::Stop::SystemReset) << "a first boot again";
  EXPECT_EQ(r.word("backup_without_dbp"), 0U) << "the value of the run before is gone";
}

INSTANTIATE_TEST_SUITE_P(, ResetDomains, ::testing::Values("f103", "f407"));

} // namespace
