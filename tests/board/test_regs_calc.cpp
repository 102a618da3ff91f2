// Register words that follow from the set-up records (bus bank and timings, serial
// divisor, tick reload), and what the board's set-up leaves in the simulated registers.
#include "board_fixture.h"

#include "regs_calc.h"

namespace test {
namespace {

// The bank's read and write timings, in HCLK cycles, as the bus set-up passes them.
FSMC_NORSRAM_TimingTypeDef read_timing()
{
  FSMC_NORSRAM_TimingTypeDef t = {};
  t.AddressSetupTime = 1;
  t.AddressHoldTime = 15;
  t.DataSetupTime = 15;
  t.BusTurnAroundDuration = 0;
  t.CLKDivision = 16;
  t.DataLatency = 17;
  t.AccessMode = FSMC_ACCESS_MODE_A;
  return t;
}
FSMC_NORSRAM_TimingTypeDef write_timing()
{
  FSMC_NORSRAM_TimingTypeDef t = read_timing();
  t.AddressSetupTime = 0;
  t.DataSetupTime = 3;
  return t;
}

// BCR: 16-bit SRAM (MWID 01), writes enabled, extended mode; bank enable on top.
constexpr std::uint32_t kBankControl = 0x00005010;
// BTR: ADDSET 1, ADDHLD 15, DATAST 15, CLKDIV 16 - 1, DATLAT 17 - 2, mode A.
constexpr std::uint32_t kReadTiming = 0x0FF00FF1;
// BWTR: ADDSET 0, ADDHLD 15, DATAST 3, mode A.
constexpr std::uint32_t kWriteTiming = 0x000003F0;

TEST(RegisterWords, BankTimings)
{
  const FSMC_NORSRAM_TimingTypeDef rd = read_timing(), wr = write_timing();
  EXPECT_EQ(fsmc_btr_word(&rd), kReadTiming);
  EXPECT_EQ(fsmc_bwtr_word(&wr), kWriteTiming);
  FSMC_NORSRAM_TimingTypeDef mode_d = rd;
  mode_d.AccessMode = FSMC_ACCESS_MODE_D;
  EXPECT_EQ(fsmc_btr_word(&mode_d), kReadTiming | 0x30000000U);
  EXPECT_EQ(fsmc_bwtr_word(&mode_d), fsmc_bwtr_word(&rd) | 0x30000000U);
}

TEST(RegisterWords, BankControl)
{
  FSMC_NORSRAM_InitTypeDef init = {};
  init.NSBank = FSMC_NORSRAM_BANK4;
  init.MemoryType = FSMC_MEMORY_TYPE_SRAM;
  init.MemoryDataWidth = FSMC_NORSRAM_MEM_BUS_WIDTH_16;
  init.WriteOperation = FSMC_WRITE_OPERATION_ENABLE;
  init.ExtendedMode = FSMC_EXTENDED_MODE_ENABLE;
  EXPECT_EQ(fsmc_bcr_word(&init), kBankControl) << "the bank number is no field of the word";
  init.MemoryType = FSMC_MEMORY_TYPE_NOR;
  EXPECT_EQ(fsmc_bcr_word(&init), kBankControl | FSMC_MEMORY_TYPE_NOR | 0x40U) << "flash access for NOR";
}

TEST(RegisterWords, SerialDivisor)
{
  struct Case
  {
    std::uint32_t kernel_hz, baud, brr;
  };
  const Case cases[] = {
      {72'000'000, 115'200, 625},   // 39 + 1/16: exact
      {36'000'000, 115'200, 0x138}, // 19 + 8/16 for 19.53
      {16'000'000, 115'200, 0x8B},  // 8 + 11/16 for 8.68
      {72'000'000, 9'600, 7500},
      {72'000'000, 112'501, 0x280}, // 39.996: the fraction rounds up into the mantissa
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.kernel_hz) + " Hz, " + std::to_string(c.baud) + " baud");
    EXPECT_EQ(usart_brr_word(c.kernel_hz, c.baud), c.brr);
  }
}

TEST(RegisterWords, TickReload)
{
  EXPECT_EQ(systick_reload_value(72'000'000, 1000), 71'999u);
  EXPECT_EQ(systick_reload_value(16'000'000, 1000), 15'999u);
  EXPECT_EQ(systick_reload_value(16'777'216, 1), 0x00FFFFFFu) << "the largest the counter holds";
  EXPECT_EQ(systick_reload_value(72'000'000, 1), 0u) << "too long for the 24-bit counter";
  EXPECT_EQ(systick_reload_value(500, 1000), 0u) << "shorter than one core cycle";
}

// ---- the board's set-up ------------------------------------------------------------------

using BusSetUp = BoardTest;

TEST_F(BusSetUp, BankHandle)
{
  board_setup();
  EXPECT_EQ(hsram4.Instance, FSMC_NORSRAM_DEVICE);
  EXPECT_EQ(hsram4.Extended, FSMC_NORSRAM_EXTENDED_DEVICE);
  EXPECT_EQ(hsram4.State, HAL_SRAM_STATE_READY);
  const FSMC_NORSRAM_InitTypeDef &i = hsram4.Init;
  EXPECT_EQ(i.NSBank, FSMC_NORSRAM_BANK4);
  EXPECT_EQ(i.DataAddressMux, FSMC_DATA_ADDRESS_MUX_DISABLE);
  EXPECT_EQ(i.MemoryType, FSMC_MEMORY_TYPE_SRAM);
  EXPECT_EQ(i.MemoryDataWidth, FSMC_NORSRAM_MEM_BUS_WIDTH_16);
  EXPECT_EQ(i.BurstAccessMode, FSMC_BURST_ACCESS_MODE_DISABLE);
  EXPECT_EQ(i.WaitSignalPolarity, FSMC_WAIT_SIGNAL_POLARITY_LOW);
  EXPECT_EQ(i.WrapMode, FSMC_WRAP_MODE_DISABLE);
  EXPECT_EQ(i.WaitSignalActive, FSMC_WAIT_TIMING_BEFORE_WS);
  EXPECT_EQ(i.WriteOperation, FSMC_WRITE_OPERATION_ENABLE);
  EXPECT_EQ(i.WaitSignal, FSMC_WAIT_SIGNAL_DISABLE);
  EXPECT_EQ(i.ExtendedMode, FSMC_EXTENDED_MODE_ENABLE);
  EXPECT_EQ(i.AsynchronousWait, FSMC_ASYNCHRONOUS_WAIT_DISABLE);
  EXPECT_EQ(i.WriteBurst, FSMC_WRITE_BURST_DISABLE);
  EXPECT_EQ(i.PageSize, FSMC_PAGE_SIZE_NONE);
#if defined(PANELDEMO_BOARD_f407)
  EXPECT_EQ(i.ContinuousClock, 0u);
  EXPECT_EQ(i.WriteFifo, 0u);
#endif
}

TEST_F(BusSetUp, BankRegistersAndAccessTimes)
{
  board_setup();
  const sim::Fsmc &fsmc = board.mcu().fsmc;
  // Merged over the reset values as the chip writes them: BCR4's bit 7 and BWTR4's CLKDIV
  // and DATLAT keep theirs.
  EXPECT_EQ(fsmc.bcr(), fsmc_bcr_merge(0x000030D2U, &hsram4.Init) | FSMC_BCR_MBKEN);
  EXPECT_EQ(fsmc.bcr(), kBankControl | 0x80U | FSMC_BCR_MBKEN);
  EXPECT_EQ(fsmc.btr(), kReadTiming);
  EXPECT_EQ(fsmc.bwtr(), 0x0FF00000U | kWriteTiming);
  // Mode A at 72 MHz: a write is ADDSET + DATAST + 1 = 4 HCLK cycles, a read
  // ADDSET + DATAST + 2 = 18.
  const sim::Time hclk = sim::period_of(72'000'000);
  EXPECT_EQ(fsmc.write_cost(), 4 * hclk);
  EXPECT_EQ(fsmc.read_cost(), 18 * hclk);

  // Each access also carries the firmware's own work before it, from the calibration.
  const auto work = [&](sim::BusWork kind) { return hclk * fsmc.work()[kind] / 100; };
  rec.clear();
  sim::Time t0 = now();
  LCD->LCD_REG = 0x0000; // no operation
  EXPECT_EQ(now() - t0, 4 * hclk + work(sim::kWorkCommand));
  t0 = now();
  (void)static_cast<std::uint16_t>(LCD->LCD_RAM);
  EXPECT_EQ(now() - t0, 18 * hclk + work(sim::kWorkRead));
  ASSERT_EQ(rec.bus.size(), 2u);
  EXPECT_EQ(rec.bus[0], reg(0x0000));
  EXPECT_EQ(rec.bus[1].op, sim::BusOp::ReadRam);
}

// As on the chip: a region that is no region is refused before anything is touched; the
// other regions are set up, and the panel's region 4 keeps its reset words.
TEST_F(BusSetUp, OtherRegionsAreAcceptedAndLeaveThePanelsAlone)
{
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  FSMC_NORSRAM_TimingTypeDef timing = {};
  timing.AddressSetupTime = 1;
  timing.DataSetupTime = 2;
  timing.CLKDivision = 16;
  timing.DataLatency = 17;
  SRAM_HandleTypeDef other = {};
  other.Instance = FSMC_NORSRAM_DEVICE;
  other.Extended = FSMC_NORSRAM_EXTENDED_DEVICE;
  other.Init.MemoryDataWidth = FSMC_NORSRAM_MEM_BUS_WIDTH_16;
  other.Init.WriteOperation = FSMC_WRITE_OPERATION_ENABLE;
  for (std::uint32_t bank : {1U, 8U}) {
    other.Init.NSBank = bank;
    EXPECT_EQ(HAL_SRAM_Init(&other, &timing, nullptr), HAL_ERROR) << bank;
    EXPECT_FALSE(board.mcu().rcc.enabled(RCC_EN_FSMC)) << "refused before the bus's own set-up";
  }
  other.Init.NSBank = FSMC_NORSRAM_BANK1;
  EXPECT_EQ(HAL_SRAM_Init(&other, &timing, nullptr), HAL_OK);
  EXPECT_TRUE(board.mcu().rcc.enabled(RCC_EN_FSMC));
  const sim::Fsmc &fsmc = board.mcu().fsmc;
  EXPECT_EQ(fsmc.bcr(), 0x000030D2u);
  EXPECT_EQ(fsmc.btr(), 0x0FFFFFFFu);
  EXPECT_EQ(fsmc.bwtr(), 0x0FFFFFFFu);
}

#if defined(PANELDEMO_BOARD_f103)
TEST_F(BusSetUp, AddressValidSignalIsFreed)
{
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  EXPECT_EQ(board.mcu().core.afio[0x1C / 4] & AFIO_MAPR2_FSMC_NADV_REMAP, 0u);
  MX_FSMC_Init();
  EXPECT_NE(board.mcu().core.afio[0x1C / 4] & AFIO_MAPR2_FSMC_NADV_REMAP, 0u);
  EXPECT_EQ(board.mcu().core.afio[0x04 / 4] & AFIO_MAPR_SWJ_CFG, AFIO_MAPR_SWJ_CFG_JTAGDISABLE)
      << "the debug-port setting of the start-up callback is kept";
}
#endif

TEST_F(BusSetUp, ConsoleDivisorFollowsThePortsClock)
{
  board_setup();
  const sim::Usart &u = board.mcu().usart[std::size_t(board.console_usart())];
  EXPECT_TRUE(u.enabled);
  EXPECT_TRUE(u.transmitter);
  EXPECT_EQ(u.data_bits, 8);
  EXPECT_EQ(u.stop_bits, 1);
  // USART1 on the 72 MHz APB2, USART3 on the 36 MHz APB1.
  EXPECT_EQ(u.brr, kF103 ? 625u : 0x138u);
  EXPECT_EQ(u.brr, usart_brr_word(kF103 ? 72'000'000 : 36'000'000, 115'200));
}

} // namespace
} // namespace test
