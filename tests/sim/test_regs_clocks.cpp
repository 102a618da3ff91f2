// Clock controller, flash interface and power controller at register level, driven as the
// chip platform's clock set-up drives them.
#include "regs_fixture.h"

namespace regs_test {
namespace {

using sim::Family;
using sim::from_us;

struct ResetValue
{
  Family family;
  std::uint32_t address;
  std::uint32_t value;
  const char *name;
  std::uint32_t enable_address = 0, enable_bit = 0; // the block's clock
};

class RegisterResetValues : public ::testing::TestWithParam<ResetValue>
{
};

TEST_P(RegisterResetValues, ReadAsTheReferenceManualGives)
{
  const ResetValue &p = GetParam();
  Chip chip(p.family);
  if (p.enable_address != 0)
    chip.set(p.enable_address, p.enable_bit);
  EXPECT_EQ(chip.regs.name(p.address), p.name);
  EXPECT_EQ(chip.rd(p.address), p.value) << p.name;
  EXPECT_EQ(chip.regs.peek(p.address, 4), p.value) << p.name;
}

INSTANTIATE_TEST_SUITE_P(
    , RegisterResetValues,
    // RCC.CR: 0x0000XX83, XX this part's HSICAL.
    ::testing::Values(ResetValue{Family::F1, f1::kRcc + 0x00, 0x00005483, "RCC.CR"},
                      ResetValue{Family::F1, f1::kRcc + 0x04, 0x00000000, "RCC.CFGR"},
                      ResetValue{Family::F1, f1::kAhbEnr, 0x00000014, "RCC.AHBENR"},
                      ResetValue{Family::F1, f1::kApb2Enr, 0x00000000, "RCC.APB2ENR"},
                      ResetValue{Family::F1, f1::kRcc + 0x24, 0x0C000000, "RCC.CSR"},
                      ResetValue{Family::F1, f1::kFlash, 0x00000030, "FLASH.ACR"},
                      ResetValue{Family::F1, kFsmc + 0x00, 0x000030DB, "FSMC.BCR1", f1::kAhbEnr, 1U << 8},
                      ResetValue{Family::F1, kFsmc + 0x18, 0x000030D2, "FSMC.BCR4", f1::kAhbEnr, 1U << 8},
                      ResetValue{Family::F1, kFsmc + 0x1C, 0x0FFFFFFF, "FSMC.BTR4", f1::kAhbEnr, 1U << 8},
                      ResetValue{Family::F1, kFsmc + 0x11C, 0x0FFFFFFF, "FSMC.BWTR4", f1::kAhbEnr, 1U << 8},
                      ResetValue{Family::F4, f4::kRcc + 0x00, 0x00006683, "RCC.CR"},
                      ResetValue{Family::F4, f4::kRcc + 0x04, 0x24003010, "RCC.PLLCFGR"},
                      ResetValue{Family::F4, f4::kRcc + 0x08, 0x00000000, "RCC.CFGR"},
                      ResetValue{Family::F4, f4::kAhb1Enr, 0x00100000, "RCC.AHB1ENR"},
                      ResetValue{Family::F4, f4::kRcc + 0x74, 0x0E000000, "RCC.CSR"},
                      ResetValue{Family::F4, f4::kFlash, 0x00000000, "FLASH.ACR"},
                      ResetValue{Family::F4, f4::kFlash + 0x10, 0x80000000, "FLASH.CR"},
                      ResetValue{Family::F4, kFsmc + 0x18, 0x000030D2, "FSMC.BCR4", f4::kAhb3Enr, 1U}));

TEST(RegisterWrites, KeepOnlyTheWritableBits)
{
  struct Case
  {
    Family family;
    std::uint32_t address, enable_address, enable_bit, readback;
    std::uint32_t written = 0xFFFFFFFF;
  };
  const Case cases[] = {
      // SWS reads the source in use (HSI); PLL fields, prescalers, MCO kept.
      {Family::F1, f1::kRcc + 0x04, 0, 0, 0x07FFFFF3},
      {Family::F1, f1::kApb2Enr, 0, 0, 0x0038FFFD},
      {Family::F1, f1::kFlash, 0, 0, 0x0000003F}, // PRFTBS follows PRFTBE
      {Family::F1, kFsmc + 0x18, f1::kAhbEnr, 1U << 8, 0x000FFFFF},
      {Family::F1, kFsmc + 0x11C, f1::kAhbEnr, 1U << 8, 0x3FFFFFFF},
      {Family::F4, f4::kRcc + 0x04, 0, 0, 0x2F437FFF},
      {Family::F4, f4::kRcc + 0x08, 0, 0, 0xFFFFFCF3},
      {Family::F4, f4::kFlash, 0, 0, 0x00001F07},
      {Family::F4, kFsmc + 0x18, f4::kAhb3Enr, 1U << 0, 0x001FFFFF},
      {Family::F4, kFsmc + 0x1C, f4::kAhb3Enr, 1U << 0, 0x3FFFFFFF},
      {Family::F4, kFsmc + 0x11C, f4::kAhb3Enr, 1U << 0, 0x00000000, 0},
      {Family::F4, f4::kRcc + 0x04, 0, 0, 0x20000000, 0}, // bit 29 reads 1
  };
  for (const Case &c : cases) {
    Chip chip(c.family);
    SCOPED_TRACE(std::string(chip.regs.name(c.address)));
    if (c.enable_address != 0)
      chip.set(c.enable_address, c.enable_bit);
    chip.wr(c.address, c.written);
    EXPECT_EQ(chip.rd(c.address), c.readback);
  }
}

// HSE on, its ready flag, the PLL on, its lock, the switch: as HAL_RCC_OscConfig and
// HAL_RCC_ClockConfig of the chip platform do it.
struct ClockSetUp
{
  Family family;
  std::uint32_t rcc, cfgr, pll_word; // CFGR offset, the PLL configuration (in CFGR or PLLCFGR)
  std::uint32_t pll_offset;
  std::uint32_t dividers; // HPRE /1, PPRE1 /2, PPRE2 /1
};

class ClockSwitch : public ::testing::TestWithParam<ClockSetUp>
{
};

TEST_P(ClockSwitch, ReadyFlagsRiseOnTimeAndTheCoreGoesTo72MHz)
{
  const ClockSetUp &p = GetParam();
  Chip chip(p.family);
  const std::uint32_t cr = p.rcc, cfgr = p.rcc + p.cfgr;
  chip.at(from_us(10));
  chip.set(cr, 1U << 16); // HSEON
  const sim::Time hse_on = chip.now();
  EXPECT_EQ(chip.regs.next_change(cr), hse_on + sim::ClockTree::kCrystalStartup);
  chip.at(hse_on + sim::ClockTree::kCrystalStartup - 1);
  EXPECT_EQ(chip.rd(cr) & (1U << 17), 0u) << "HSERDY before the crystal has started";
  chip.at(hse_on + sim::ClockTree::kCrystalStartup);
  EXPECT_NE(chip.rd(cr) & (1U << 17), 0u);

  chip.wr(p.rcc + p.pll_offset, p.pll_word);
  chip.set(cr, 1U << 24); // PLLON
  const sim::Time pll_on = chip.now();
  EXPECT_EQ(chip.rd(cr) & (1U << 25), 0u);
  EXPECT_EQ(chip.regs.next_change(cr), pll_on + sim::ClockTree::kPllLock);
  chip.wr(cfgr, p.dividers | 2U); // SW = PLL before the lock: the switch waits
  EXPECT_EQ((chip.rd(cfgr) >> 2) & 3U, 0u);
  EXPECT_EQ(chip.regs.next_change(cfgr), pll_on + sim::ClockTree::kPllLock);
  chip.at(pll_on + sim::ClockTree::kPllLock);
  EXPECT_NE(chip.rd(cr) & (1U << 25), 0u);
  EXPECT_EQ((chip.rd(cfgr) >> 2) & 3U, 2u) << "SWS: the PLL";
  EXPECT_EQ(chip.regs.next_change(cfgr), sim::kNever);
  EXPECT_EQ(chip.mcu.rcc.hclk_hz(), 72'000'000u);
  EXPECT_EQ(chip.mcu.rcc.pclk1_hz(), 36'000'000u);
  EXPECT_EQ(chip.mcu.rcc.pclk2_hz(), 72'000'000u);
  EXPECT_EQ(chip.mcu.rcc.apb1_timer_hz(), 72'000'000u);

  // Running the core, neither the PLL nor the crystal can be stopped, nor the PLL changed.
  chip.clear(cr, (1U << 24) | (1U << 16));
  EXPECT_EQ(chip.rd(cr) & 0x03030000U, 0x03030000U);
  chip.wr(p.rcc + p.pll_offset, 0);
  EXPECT_EQ(chip.mcu.rcc.pll_hz(), 72'000'000u);
}

INSTANTIATE_TEST_SUITE_P(, ClockSwitch,
                         ::testing::Values(
                             // F1: PLLSRC = HSE, PLLMUL = x9 in CFGR; PPRE1 [10:8] = /2
                             ClockSetUp{Family::F1, f1::kRcc, 0x04, 0x001D0000, 0x04, 0x4U << 8},
                             // F4: PLLM 4, PLLN 72, PLLP /2, PLLSRC HSE, PLLQ 4; PPRE1 [12:10] = /2
                             ClockSetUp{Family::F4, f4::kRcc, 0x08, 0x24401204, 0x04, 0x4U << 10}));

TEST(DeadCrystal, HseNeverReadyAndTheSwitchNeverHappens)
{
  for (Family family : {Family::F1, Family::F4}) {
    Chip chip(family);
    chip.mcu.rcc.crystal_works = false;
    const std::uint32_t cr = family == Family::F1 ? f1::kRcc : f4::kRcc;
    const std::uint32_t cfgr = cr + (family == Family::F1 ? 0x04 : 0x08);
    chip.set(cr, 1U << 16);
    EXPECT_EQ(chip.regs.next_change(cr), sim::kNever);
    chip.at(sim::from_ms(200));
    EXPECT_EQ(chip.rd(cr) & (1U << 17), 0u);
    chip.wr(cfgr, 1U); // SW = HSE
    EXPECT_EQ((chip.rd(cfgr) >> 2) & 3U, 0u) << "still on the internal oscillator";
    EXPECT_EQ(chip.mcu.rcc.sysclk_hz(), family == Family::F1 ? 8'000'000u : 16'000'000u);
  }
}

TEST(FlashInterface, WaitStatesAndAcceleratorsReachTheClocks)
{
  Chip f103(Family::F1);
  EXPECT_TRUE(f103.mcu.rcc.prefetch) << "prefetch on at reset";
  f103.wr(f1::kFlash, 0x12); // LATENCY 2, prefetch on
  EXPECT_EQ(f103.mcu.rcc.flash_latency, 2u);
  EXPECT_EQ(f103.rd(f1::kFlash), 0x32u);
  Chip f407(Family::F4);
  f407.wr(f4::kFlash, 0x702); // LATENCY 2, prefetch, both caches
  EXPECT_EQ(f407.mcu.rcc.flash_latency, 2u);
  EXPECT_TRUE(f407.mcu.rcc.prefetch && f407.mcu.rcc.icache && f407.mcu.rcc.dcache);
  EXPECT_EQ(f407.rd(f4::kFlash), 0x702u);
}

} // namespace
} // namespace regs_test

namespace regs_test {
namespace {

TEST(AlternateFunctionRemaps, SerialWireConfigIsWriteOnly)
{
  Chip chip(sim::Family::F1);
  const std::uint32_t mapr = f1::kAfio + 0x04, mapr2 = f1::kAfio + 0x1C;
  chip.wr(mapr, 0x02000000);
  EXPECT_EQ(chip.mcu.core.afio[1], 0u) << "unclocked: ignored";
  chip.set(f1::kApb2Enr, 1U << 0); // AFIOEN
  // As the board's HAL_MspInit and MX_FSMC_Init write them.
  chip.wr(mapr, (chip.rd(mapr) & ~0x07000000U) | 0x02000000U);
  chip.set(mapr2, 1U << 10);
  EXPECT_EQ(chip.rd(mapr), 0u) << "SWJ_CFG reads 0";
  EXPECT_EQ(chip.mcu.core.afio[1], 0x02000000u) << "JTAG off, serial wire kept";
  EXPECT_EQ(chip.rd(mapr2), 0x400u);
  chip.set(mapr, 1U << 2); // USART1 on PB6/PB7
  EXPECT_EQ(chip.rd(mapr), 0x4u);
  EXPECT_EQ(chip.mcu.core.afio[1], 0x00000004u) << "a read-modify-write puts JTAG back on";
}

TEST(AlternateFunctionRemaps, MoveTheSerialTransmitPin)
{
  Chip chip(sim::Family::F1);
  chip.set(f1::kApb2Enr, (1U << 0) | (1U << 2) | (1U << 3));
  chip.wr(f1::gpio(0) + 0x04, 0x444444B4); // PA9 alternate
  EXPECT_TRUE(chip.mcu.usart_tx_connected(1));
  chip.set(f1::kAfio + 0x04, 1U << 2); // USART1_REMAP
  EXPECT_FALSE(chip.mcu.usart_tx_connected(1)) << "the port now drives PB6";
  chip.wr(f1::gpio(1) + 0x00, 0x4B444444); // PB6 alternate
  EXPECT_TRUE(chip.mcu.usart_tx_connected(1));
}

TEST(PowerController, VoltageScaleAndItsReadyFlag)
{
  Chip chip(sim::Family::F4);
  const std::uint32_t cr = f4::kPwr, csr = f4::kPwr + 4;
  chip.set(f4::kApb1Enr, 1U << 28); // PWREN
  EXPECT_EQ(chip.rd(cr), 0x4000u) << "scale 1 at reset";
  chip.wr(cr, (chip.rd(cr) & ~0x4000U) | 0x4000U);
  chip.wr(cr, 0x000043FF); // CWUF and CSBF are actions: they read 0
  EXPECT_EQ(chip.rd(cr), 0x43F3u);
  // The selected scale is in force once the PLL runs: VOSRDY with the PLL's lock.
  EXPECT_EQ(chip.rd(csr) & 0x4000U, 0u);
  EXPECT_EQ(chip.regs.next_change(csr), sim::kNever);
  chip.set(f4::kRcc, 1U << 24); // PLLON, from the internal oscillator
  const sim::Time lock = chip.now() + sim::ClockTree::kPllLock;
  EXPECT_EQ(chip.regs.next_change(csr), lock);
  chip.at(lock);
  EXPECT_EQ(chip.rd(csr) & 0x4000U, 0x4000u);
}

} // namespace
} // namespace regs_test
