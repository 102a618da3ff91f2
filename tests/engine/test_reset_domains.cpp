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

TEST_P(ResetDomains, WwdgResetsEarlyRefreshAndTimeout)
{
  constexpr std::uint32_t kWwdgRstf = 1U << 30, kPinRstf = 1U << 26;
  LOAD_IMAGE_OR_SKIP(r, "window_watchdog");
  const sim::Time step = 4096 * sim::period_of(m4() ? 16'000'000 : 8'000'000); // PCLK1 at reset
  sim::Recorder rec;
  r.board->set_observer(&rec);
  ASSERT_EQ(r.board->run(sim::from_ms(500)).stop, sim::RunResult::Stop::SystemReset);
  // Opened at the first edge of PB0; each refresh once the counter fell from 0x7F to the
  // window's 0x50 (47 steps); the fourth, at once, reset the chip.
  ASSERT_EQ(rec.pins.size(), 4U);
  for (std::size_t i = 1; i < rec.pins.size(); ++i) {
    const sim::Time interval = rec.pins[i].t - rec.pins[i - 1].t;
    EXPECT_GE(interval, 47 * step);
    EXPECT_LE(interval, 47 * step + sim::from_us(20)) << "refresh " << i;
  }
  EXPECT_LT(r.board->clock().now() - rec.pins.back().t, sim::from_us(20)) << "the early refresh's reset";

  rec.clear();
  r.board->system_reset();
  ASSERT_EQ(r.board->run(sim::from_ms(500)).stop, sim::RunResult::Stop::SystemReset);
  EXPECT_EQ(r.word("csr_after") & (kWwdgRstf | kPinRstf), kWwdgRstf | kPinRstf);
  // Left alone: the reset as the counter falls from 0x40, 64 steps after the last write;
  // the early wake-up one step before it.
  ASSERT_EQ(rec.pins.size(), 1U);
  EXPECT_GE(r.board->clock().now(), rec.pins[0].t + 64 * step);
  EXPECT_LE(r.board->clock().now(), rec.pins[0].t + 64 * step + sim::from_us(20));
  EXPECT_EQ(r.word("early_wakeups"), 1U);
  EXPECT_EQ(r.word("counter_at_wakeup"), 0x40U);
  EXPECT_EQ(r.word("lsi_ready_after_off"), 0U) << "the window watchdog kept the LSI on";
  r.board->set_observer(nullptr);

  r.board->system_reset();
  EXPECT_EQ(r.board->run(sim::from_ms(500)).where, "done");
  const sim::ElfImage &image = r.image();
  EXPECT_EQ(r.engine->cpu().read_word(*image.symbol("csr_after") + 4), kWwdgRstf | kPinRstf)
      << "only the flags of this reset after RMVF";
}

TEST_P(ResetDomains, RtcCountsThroughSystemReset)
{
  LOAD_IMAGE_OR_SKIP(r, "rtc_count");
  ASSERT_EQ(r.board->run(sim::from_ms(10000)).stop, sim::RunResult::Stop::SystemReset);
  const sim::Time reset_at = r.board->clock().now();
  EXPECT_GE(reset_at, sim::from_ms(2000 + 2000)) << "the crystal's start-up and at least two whole seconds";
  const auto words = [&](const char *name) {
    const std::uint32_t at = *r.image().symbol(name);
    return std::pair{r.engine->cpu().read_word(at), m4() ? r.engine->cpu().read_word(at + 4) : 0U};
  };
  using Words = std::pair<std::uint32_t, std::uint32_t>;
  // F4: set to 23:59:58 on Wednesday 2024-02-28, three seconds on the leap day, a Thursday
  // (BCD; the week day in DR's bits 15:13). F1: the counter from 1000.
  const std::uint32_t leap_day = (0x24U << 16) | (4U << 13) | (0x02U << 8) | 0x29U;
  const auto expected = [&](std::uint32_t time, std::uint32_t count) {
    return m4() ? Words{time, leap_day} : Words{count, 0};
  };
  EXPECT_EQ(words("first"), expected(0x000001, 1003));
  EXPECT_NE(r.word("written_outside"), m4() ? 0x123456U : 7U) << "written outside the set-up mode";

  r.board->system_reset();
  EXPECT_EQ(r.board->run(sim::from_ms(10000)).where, "done");
  EXPECT_EQ(words("second"), expected(0x000001, 1003)) << "kept by the reset";
  EXPECT_EQ(words("third"), expected(0x000002, 1004));
  // The reset came half a second into a second: the next one is due half a second later,
  // the prescalers not started afresh.
  EXPECT_GT(r.board->clock().now() - reset_at, sim::from_ms(400));
  EXPECT_LT(r.board->clock().now() - reset_at, sim::from_ms(600));
}

INSTANTIATE_TEST_SUITE_P(, ResetDomains, ::testing::Values("f103", "f407"));

} // namespace
