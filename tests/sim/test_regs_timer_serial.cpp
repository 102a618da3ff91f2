// TIM6 and the USARTs at register level: the counter steps at its prescaler in virtual
// time, the console's bytes leave one character time apart, through a connected pin only.
#include "regs_fixture.h"

namespace regs_test {
namespace {

using sim::Family;
using sim::from_us;

// The clock tree as the boards' set-up leaves it: 72 MHz core, APB1 /2 (timers at
// 72 MHz), APB2 /1; or, without the crystal on the F103, 8 MHz with both APBs at /16.
void clocks(Chip &chip, bool crystal)
{
  sim::ClockTree &r = chip.mcu.rcc;
  if (crystal) {
    r.sysclk_source = 2;
    r.pll_from_hse = true;
    r.pll_mul = 9;
    r.pllm = 4;
    r.plln = 72;
    r.apb1_div = 2;
  } else {
    r.apb1_div = r.apb2_div = 16;
  }
  chip.mcu.clocks_changed();
}

// TIM6 as HAL_TIM_Base_Init and delay_us of the boards program it.
void init_tim6(Chip &chip, std::uint32_t enable_address)
{
  chip.set(enable_address, 1U << 4); // TIM6EN
  chip.wr(kTim6 + 0x00, 0);
  chip.wr(kTim6 + 0x2C, 0xFFFF); // ARR
  chip.wr(kTim6 + 0x28, 71);     // PSC: the 72 MHz timer clock / 72
  chip.wr(kTim6 + 0x14, 1);      // UG
  EXPECT_EQ(chip.rd(kTim6 + 0x10), 1u) << "UG raises the update flag";
  chip.wr(kTim6 + 0x10, 0);
}

// delay_us(us): preload, start, poll CNT until the end window, stop. Returns the wait.
sim::Time delay_us(Chip &chip, unsigned us)
{
  const std::uint16_t start = std::uint16_t(0xFFFF - us - 5);
  chip.wr(kTim6 + 0x24, start);
  const sim::Time t0 = chip.now();
  chip.set(kTim6, 1U); // CEN
  for (std::uint32_t cnt = start; cnt < 0xFFFF - 6;) {
    const sim::Time next = chip.regs.next_change(kTim6 + 0x24);
    EXPECT_NE(next, sim::kNever);
    chip.at(next); // the idle skip of a polling loop
    const std::uint32_t now = chip.rd(kTim6 + 0x24);
    EXPECT_EQ(now, cnt + 1) << "one step at each change";
    cnt = now;
  }
  chip.clear(kTim6, 1U);
  return chip.now() - t0;
}

TEST(Tim6, CountsAtItsPrescalerInVirtualTime)
{
  struct Case
  {
    Family family;
    bool crystal;
    sim::Time step;
  };
  const Case cases[] = {
      {Family::F1, true, from_us(1)},
      {Family::F4, true, from_us(1)},
      {Family::F1, false, from_us(72)}, // timers at 2 x 0.5 MHz: 72 us a step
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.family == Family::F1 ? "F1" : "F4") + (c.crystal ? "" : " no crystal"));
    Chip chip(c.family);
    clocks(chip, c.crystal);
    init_tim6(chip, c.family == Family::F1 ? f1::kApb1Enr : f4::kApb1Enr);
    EXPECT_EQ(delay_us(chip, 100), 99 * c.step) << "delay_us(100): 99 steps to 0xFFF9";
    // Stopped: the counter holds, and nothing but an access changes it.
    const std::uint32_t held = chip.rd(kTim6 + 0x24);
    chip.at(chip.now() + sim::from_ms(5));
    EXPECT_EQ(chip.rd(kTim6 + 0x24), held);
    EXPECT_EQ(chip.regs.next_change(kTim6 + 0x24), sim::kNever);
  }
}

TEST(Tim6, OverflowRaisesTheUpdateFlagUntilWrittenZero)
{
  Chip chip(Family::F4);
  clocks(chip, true);
  init_tim6(chip, f4::kApb1Enr);
  chip.wr(kTim6 + 0x2C, 9); // ARR 9: a wrap every 10 us
  chip.set(kTim6, 1U);
  const sim::Time t0 = chip.now();
  EXPECT_EQ(chip.regs.next_change(kTim6 + 0x10), t0 + from_us(10));
  chip.at(t0 + from_us(10) - 1);
  EXPECT_EQ(chip.rd(kTim6 + 0x10), 0u);
  EXPECT_EQ(chip.rd(kTim6 + 0x24), 9u);
  chip.at(t0 + from_us(10));
  EXPECT_EQ(chip.rd(kTim6 + 0x24), 0u);
  EXPECT_EQ(chip.rd(kTim6 + 0x10), 1u);
  chip.wr(kTim6 + 0x10, 0);
  EXPECT_EQ(chip.rd(kTim6 + 0x10), 0u);
  EXPECT_EQ(chip.regs.next_change(kTim6 + 0x10), t0 + from_us(20));
}

TEST(Tim6, TheUpdateInterruptFollowsAClockChangeWhileItCounts)
{
  Chip chip(Family::F4);
  clocks(chip, true);
  init_tim6(chip, f4::kApb1Enr);
  chip.wr(kTim6 + 0x2C, 9); // a wrap every 10 us
  chip.wr(kTim6 + 0x0C, 1); // UIE
  chip.set(kTim6, 1U);
  const sim::Time t0 = chip.now();
  constexpr int kTim6Irq = 54;
  EXPECT_EQ(chip.mcu.irq.rise_time(kTim6Irq), t0 + from_us(10));
  chip.at(t0 + from_us(5));
  chip.mcu.rcc.apb1_div = 4; // the timer clock from 72 to 36 MHz: the last 5 steps take 10 us
  chip.mcu.clocks_changed();
  EXPECT_EQ(chip.mcu.irq.rise_time(kTim6Irq), t0 + from_us(15));
  EXPECT_EQ(chip.regs.next_change(kTim6 + 0x10), t0 + from_us(15));
  chip.at(t0 + from_us(15));
  EXPECT_TRUE(chip.mcu.irq.high(kTim6Irq));
  EXPECT_EQ(chip.rd(kTim6 + 0x10), 1u);
}

struct SerialLog
{
  std::vector<std::pair<sim::Time, std::uint8_t>> bytes;
};

// The console port as the boards set it up: the transmit pin, 115200 8N1, as
// HAL_UART_Init of the chip platform writes it.
struct Console
{
  Family family;
  int index;
  std::uint32_t base;
};

void init_console(Chip &chip, const Console &c, bool connect_pin, bool crystal)
{
  if (c.family == Family::F1) {
    chip.set(f1::kApb2Enr, (1U << 14) | (1U << 2)); // USART1, GPIOA
    if (connect_pin)
      chip.wr(f1::gpio(0) + 0x04, 0x444444B4); // PA9 alternate push-pull 50 MHz
  } else {
    chip.set(f4::kApb1Enr, 1U << 18); // USART3
    chip.set(f4::kAhb1Enr, 1U << 1);  // GPIOB
    chip.wr(f4::gpio(1) + 0x24, 0x00007700);
    if (connect_pin)
      chip.wr(f4::gpio(1) + 0x00, 0x00A00280); // PB10, PB11 alternate
  }
  chip.clear(c.base + 0x0C, 1U << 13);
  // The divisor the platform computes from the clock it believes: 72 MHz, or on the F103
  // without its crystal 16 MHz / 16 for PCLK2.
  const std::uint32_t brr = crystal ? (c.index == 1 ? 0x0271 : 0x0138) : 0x0009;
  chip.wr(c.base + 0x08, brr);
  chip.wr(c.base + 0x0C, 0x000C); // TE, RE
  chip.set(c.base + 0x0C, 1U << 13);
}

TEST(Usart, BytesLeaveOneCharacterTimeApartOnAConnectedPin)
{
  struct Case
  {
    Console console;
    bool crystal;
    sim::Time char_time;
  };
  const Case cases[] = {
      // 10 bits of 625 (USART1 at 72 MHz) or 312.5 (USART3 at 36 MHz) kernel clocks.
      {{Family::F1, 1, f1::kUsart1}, true, 10 * 0x271 * sim::period_of(72'000'000)}, // 86.8 us
      {{Family::F4, 3, kUsart3}, true, 10 * 0x138 * sim::period_of(36'000'000)},
      // BRR 0x0009 counted at 0.5 MHz: 180 us a character.
      {{Family::F1, 1, f1::kUsart1}, false, from_us(180)},
  };
  for (const Case &c : cases) {
    for (bool connected : {true, false}) {
      SCOPED_TRACE(std::to_string(c.console.index) + (connected ? " connected" : " pin not on the port"));
      Chip chip(c.console.family);
      clocks(chip, c.crystal);
      SerialLog log;
      chip.mcu.serial_out = [&](int port, std::uint8_t byte) {
        EXPECT_EQ(port, c.console.index);
        log.bytes.push_back({chip.now(), byte});
      };
      chip.at(from_us(50));
      init_console(chip, c.console, connected, c.crystal);
      const std::uint32_t sr = c.console.base, dr = c.console.base + 4;
      EXPECT_EQ(chip.rd(c.console.base + 0x08),
                c.crystal ? (c.console.index == 1 ? 0x0271u : 0x0138u) : 0x9u);
      const sim::Time idle_end = chip.now() + c.char_time; // the idle frame after TE
      std::vector<sim::Time> starts;
      for (std::uint8_t byte : {std::uint8_t('i'), std::uint8_t('d')}) {
        while (!(chip.rd(sr) & 0x80U))
          chip.at(chip.regs.next_change(sr));
        chip.wr(dr, byte);
        starts.push_back(chip.now());
      }
      while (!(chip.rd(sr) & 0x40U))
        chip.at(chip.regs.next_change(sr));
      // The first byte goes into the shift register at once, the second waits for it to start.
      EXPECT_EQ(starts[1], idle_end);
      EXPECT_EQ(chip.now(), idle_end + 2 * c.char_time) << "TC once the last stop bit is out";
      EXPECT_EQ(chip.regs.next_change(sr), sim::kNever);
      if (connected) {
        ASSERT_EQ(log.bytes.size(), 2u);
        EXPECT_EQ(log.bytes[0].second, 'i');
        EXPECT_EQ(log.bytes[1].first, starts[1]);
      } else {
        EXPECT_TRUE(log.bytes.empty());
      }
    }
  }
}

TEST(Usart, AnUnclockedPortReadsZeroAndSendsNothing)
{
  Chip chip(Family::F4);
  int sent = 0;
  chip.mcu.serial_out = [&](int, std::uint8_t) { ++sent; };
  EXPECT_EQ(chip.rd(kUsart3), 0u) << "TXE low: the platform's wait times out";
  chip.wr(kUsart3 + 4, 'x');
  EXPECT_EQ(sent, 0);
  chip.set(f4::kApb1Enr, 1U << 18);
  EXPECT_EQ(chip.rd(kUsart3), 0xC0u) << "reset: TXE and TC";
}

TEST(RegisterPeek, HasNoSideEffects)
{
  Chip chip(Family::F1);
  clocks(chip, true);
  init_tim6(chip, f1::kApb1Enr);
  chip.wr(kTim6 + 0x2C, 9);
  chip.set(kTim6, 1U);
  chip.at(chip.now() + from_us(25));
  // A debugger looking at the timer sees it overflowed, without taking the flag's edge.
  EXPECT_EQ(chip.regs.peek(kTim6 + 0x24, 4), 5u);
  EXPECT_EQ(chip.regs.peek(kTim6 + 0x24, 2), 5u);
  EXPECT_EQ(chip.regs.peek(kTim6 + 0x10, 4), 1u);
  chip.wr(kTim6 + 0x10, 0);
  EXPECT_EQ(chip.rd(kTim6 + 0x10), 0u) << "the flag the peek saw is the one a read takes";
  const std::uint64_t unknown = chip.regs.unknown_count();
  chip.regs.peek(0x40021054, 4);
  EXPECT_EQ(chip.regs.unknown_count(), unknown) << "a peek is not an access of the firmware";
}

} // namespace
} // namespace regs_test
