// Pins and the external-memory controller at register level: the configuration words the
// chip platform writes give the pin configurations, levels and bus costs of the native
// path; unknown registers are counted and named.
#include "regs_fixture.h"

namespace regs_test {
namespace {

using sim::Family;

struct PinRecord final : sim::PinListener
{
  std::vector<std::string> changes;
  void on_pin(char port, int pin, bool level) override
  {
    changes.push_back(std::string(1, port) + std::to_string(pin) + "=" + (level ? "1" : "0"));
  }
};

TEST(F1Pins, ConfigurationRegistersGivePinKindsAndLevels)
{
  Chip chip(Family::F1);
  PinRecord rec;
  chip.mcu.gpio.add_listener(rec);
  const std::uint32_t gpiob = f1::gpio(1);
  chip.wr(gpiob + 0x10, 0x3); // unclocked: ignored
  EXPECT_EQ(chip.mcu.gpio.output_latch(1), 0u);
  EXPECT_EQ(chip.rd(gpiob + 0x00), 0u) << "an unclocked port reads zero";
  chip.set(f1::kApb2Enr, 1U << 3); // IOPBEN
  EXPECT_EQ(chip.rd(gpiob + 0x00), 0x44444444u);

  chip.wr(gpiob + 0x10, 0x00000003); // BSRR: PB0, PB1 high first
  // PB0, PB1 push-pull 50 MHz; PB2 input with pull (up, from the latch); PB3 analog;
  // PB4 alternate open drain 2 MHz.
  chip.wr(gpiob + 0x00, 0x444E0833);
  chip.wr(gpiob + 0x10, 0x00000004); // PB2 pulled up
  const sim::GpioBank &g = chip.mcu.gpio;
  EXPECT_EQ(g.config(1, 0).kind, 1u);
  EXPECT_EQ(g.config(1, 0).speed, 3u);
  EXPECT_EQ(g.config(1, 2).kind, 0u);
  EXPECT_EQ(g.config(1, 3).kind, 3u);
  EXPECT_EQ(g.config(1, 4).kind, 2u);
  EXPECT_TRUE(g.config(1, 4).open_drain);
  EXPECT_EQ(g.config(1, 4).speed, 2u);
  EXPECT_TRUE(g.level(1, 0) && g.level(1, 1) && g.level(1, 2));
  EXPECT_EQ(chip.rd(gpiob + 0x08) & 0x7U, 0x7u) << "IDR";
  // An alternate-function pin idles high; the pull follows the latch.
  EXPECT_EQ(rec.changes, (std::vector<std::string>{"B0=1", "B1=1", "B4=1", "B2=1"}));

  chip.wr(gpiob + 0x14, 0x00000005); // BRR: PB0 low, PB2 pulled down
  EXPECT_EQ(chip.rd(gpiob + 0x0C), 0x2u) << "ODR";
  EXPECT_FALSE(g.level(1, 0));
  EXPECT_FALSE(g.level(1, 2));
  chip.wr(gpiob + 0x10, 0x00020001); // set PB0 and reset PB1 in one store
  EXPECT_EQ(chip.rd(gpiob + 0x0C), 0x1u);
  EXPECT_EQ(chip.rd(gpiob + 0x10), 0u) << "BSRR reads zero";
}

TEST(F1Pins, LockedPinsKeepTheirConfiguration)
{
  Chip chip(Family::F1);
  const std::uint32_t gpioa = f1::gpio(0);
  chip.set(f1::kApb2Enr, 1U << 2);
  // LCKK reads the lock's state, not the bit last written: 0 through the sequence.
  for (std::uint32_t key : {0x10001U, 0x00001U}) {
    chip.wr(gpioa + 0x18, key);
    EXPECT_EQ(chip.rd(gpioa + 0x18), 0x00001u);
  }
  chip.wr(gpioa + 0x00, 0x33333333);
  EXPECT_EQ(chip.rd(gpioa + 0x00), 0x33333333u) << "not locked yet";
  chip.wr(gpioa + 0x00, 0x44444444);
  chip.wr(gpioa + 0x18, 0x10001U);
  EXPECT_EQ(chip.rd(gpioa + 0x18), 0x10001u) << "LCKK reads 1 once locked";
  chip.wr(gpioa + 0x00, 0x33333333);
  EXPECT_EQ(chip.rd(gpioa + 0x00), 0x33333334u) << "PA0 locked";
  chip.regs.reset();
  chip.mcu.reset();
  EXPECT_EQ(chip.rd(gpioa + 0x18), 0u);
}

TEST(F4Pins, ModeTypeSpeedPullAndFunctionRegisters)
{
  Chip chip(Family::F4);
  const std::uint32_t gpiob = f4::gpio(1);
  chip.set(f4::kAhb1Enr, 1U << 1);
  EXPECT_EQ(chip.rd(gpiob + 0x00), 0x00000280u) << "PB3, PB4 on their debug function";
  EXPECT_EQ(chip.rd(gpiob + 0x0C), 0x00000100u) << "PB4 pulled up";
  // As HAL_GPIO_Init does it: function, type, speed and pull, then the mode. PB10 USART3 TX.
  chip.wr(gpiob + 0x24, 0x00000700); // AFRH: PB10 AF7
  chip.wr(gpiob + 0x04, 0x00000000);
  chip.wr(gpiob + 0x08, 0x003000C0);
  chip.wr(gpiob + 0x0C, 0x00100100); // PB10 pull-up
  EXPECT_EQ(chip.mcu.gpio.config(1, 10).kind, 0u);
  EXPECT_TRUE(chip.mcu.gpio.level(1, 10)) << "an input pulled up";
  chip.wr(gpiob + 0x00, 0x00200280);
  const sim::PinConfig &c = chip.mcu.gpio.config(1, 10);
  EXPECT_EQ(c.kind, 2u);
  EXPECT_EQ(c.alternate, 7u);
  EXPECT_EQ(c.speed, 3u);
  EXPECT_EQ(c.pull, 1u);
  // PB0 open-drain output driven low, then released.
  chip.wr(gpiob + 0x04, 0x00000001);
  chip.wr(gpiob + 0x00, 0x00200281);
  EXPECT_FALSE(chip.mcu.gpio.level(1, 0));
  chip.wr(gpiob + 0x18, 0x00000001);
  EXPECT_EQ(chip.rd(gpiob + 0x14), 0x1u);
  chip.mcu.gpio.set_board_pull(1, 0, true);
  EXPECT_TRUE(chip.mcu.gpio.level(1, 0)) << "released: the board's pull-up";
  EXPECT_EQ(chip.rd(gpiob + 0x10) & 1U, 1u);
  // Released with the port's own pull: it keeps it (the board's resistor is outvoted).
  chip.wr(gpiob + 0x0C, 0x00100102); // PB0 pull-down
  EXPECT_FALSE(chip.mcu.gpio.level(1, 0)) << "released: the pull-down";
  chip.mcu.gpio.set_board_pull(1, 0, false);
  chip.wr(gpiob + 0x0C, 0x00100101); // PB0 pull-up
  EXPECT_TRUE(chip.mcu.gpio.level(1, 0)) << "released: the pull-up";
  chip.wr(gpiob + 0x18, 0x00010000);
  EXPECT_FALSE(chip.mcu.gpio.level(1, 0)) << "driven low over the pull-up";
  EXPECT_EQ(chip.regs.next_change(gpiob + 0x10), chip.now()) << "the outside may drive the inputs";
}

// The words HAL_SRAM_Init of the chip platform writes for the panel's region 4 (16 bits,
// extended mode; read ADDSET 1, DATAST 15; write ADDSET 0, DATAST 3).
void program_panel_bank(Chip &chip)
{
  const std::uint32_t bcr4 = kFsmc + 0x18, btr4 = kFsmc + 0x1C, bwtr4 = kFsmc + 0x11C;
  chip.clear(bcr4, 1U);
  chip.wr(bcr4, (chip.rd(bcr4) & ~0x000FFF7FU) | 0x00005010U);
  chip.wr(btr4, 0x0FF00FF1);
  chip.wr(bwtr4, (chip.rd(bwtr4) & ~0x300FFFFFU) | 0x000003F0U);
  chip.set(bcr4, 1U);
}

TEST(Fsmc, TimingWordsGiveTheNativeAccessCosts)
{
  for (Family family : {Family::F1, Family::F4}) {
    Chip chip(family);
    chip.mcu.rcc.ahb_div = 1;
    chip.mcu.rcc.sysclk_source = 2; // 72 MHz from the PLL
    chip.mcu.rcc.pll_from_hse = true;
    chip.mcu.rcc.pll_mul = 9;
    chip.mcu.rcc.pllm = 4;
    chip.mcu.rcc.plln = 72;
    chip.mcu.clocks_changed();
    ASSERT_EQ(chip.mcu.rcc.hclk_hz(), 72'000'000u);
    if (family == Family::F1)
      chip.set(f1::kAhbEnr, 1U << 8);
    else
      chip.set(f4::kAhb3Enr, 1U);
    program_panel_bank(chip);
    EXPECT_EQ(chip.rd(kFsmc + 0x18), 0x00005091u) << "bit 7 keeps its reset value";
    EXPECT_EQ(chip.rd(kFsmc + 0x11C), 0x0FF003F0u) << "CLKDIV and DATLAT as they were";

    // The native path configures the controller with the same words directly.
    sim::VirtualClock clock;
    sim::Mcu native(family, clock);
    native.rcc = chip.mcu.rcc;
    native.fsmc.configure(chip.mcu.fsmc.bcr(), chip.mcu.fsmc.btr(), chip.mcu.fsmc.bwtr());
    native.pins_changed();
    EXPECT_EQ(chip.mcu.fsmc.write_cost(), native.fsmc.write_cost());
    EXPECT_EQ(chip.mcu.fsmc.read_cost(), native.fsmc.read_cost());
    EXPECT_EQ(chip.mcu.fsmc.write_cost(), 4 * sim::period_of(72'000'000)) << "ADDSET + DATAST + 1";
    EXPECT_EQ(chip.mcu.fsmc.read_cost(), 18 * sim::period_of(72'000'000)) << "ADDSET + DATAST + 2";
  }
}

TEST(UnknownRegisters, AreCountedWithAddressPcAndSymbol)
{
  Chip chip(Family::F1);
  chip.regs.set_symbolizer([](std::uint32_t pc) { return pc == 0x08001234 ? "HAL_RCC_OscConfig" : "?"; });
  EXPECT_EQ(chip.regs.read(0x40021054, 4, 0x08001234), 0u); // past the last RCC register
  chip.regs.write(0x40022018, 4, 1, 0x08000F00);            // a gap in the flash interface
  chip.regs.read(0x40008000, 4, 0x08000F02);                // no block there (reserved)
  EXPECT_EQ(chip.regs.unknown_count(), 3u);
  ASSERT_EQ(chip.regs.unknown_examples().size(), 3u);
  EXPECT_EQ(chip.regs.unknown_examples()[0], "read 0x40021054 at pc 0x08001234 (HAL_RCC_OscConfig)");
  EXPECT_EQ(chip.regs.unknown_examples()[1], "write 0x40022018 at pc 0x08000F00 (?)");
  EXPECT_EQ(chip.regs.name(0x40021054), "");
  EXPECT_EQ(chip.regs.next_change(0x40021054), chip.now()) << "not known";
  // Known registers are not counted, whatever the access size.
  chip.regs.read(f1::kRcc + 0x02, 2, 0);
  chip.regs.write(f1::kRcc + 0x14, 1, 0x14, 0);
  EXPECT_EQ(chip.regs.unknown_count(), 3u);
}

struct TraceLog final : sim::regs::RegisterObserver
{
  std::vector<std::string> lines;
  void on_register(sim::Time, bool write, std::string_view name, std::uint32_t value) override
  {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %.*s 0x%08X", write ? "WR" : "RD", int(name.size()), name.data(),
                  unsigned(value));
    lines.push_back(buf);
  }
};

TEST(RegisterTrace, NamesEveryAccess)
{
  Chip chip(Family::F4);
  TraceLog log;
  chip.regs.set_observer(&log);
  chip.set(f4::kAhb1Enr, 1U << 1);
  chip.wr(f4::gpio(1) + 0x18, 0x00000002);
  chip.regs.write(f4::gpio(1) + 0x1A, 2, 0x0002, 0); // the reset half of BSRR alone
  EXPECT_EQ(log.lines, (std::vector<std::string>{"RD RCC.AHB1ENR 0x00100000", "WR RCC.AHB1ENR 0x00100002",
                                                 "WR GPIOB.BSRR 0x00000002", "WR GPIOB.BSRR 0x00020000"}));
  EXPECT_EQ(chip.mcu.gpio.output_latch(1), 0u);
}

} // namespace
} // namespace regs_test
