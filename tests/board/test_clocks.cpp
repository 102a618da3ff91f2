// Clock tree, tick and the platform's start-up callback; the board without a working
// crystal.
#include "board_fixture.h"

namespace test {
namespace {

using Clocks = BoardTest;

TEST_F(Clocks, PlatformStartUpTicksFromTheInternalOscillator)
{
  EXPECT_EQ(SystemCoreClock, 16'000'000u);
  HAL_Init();
  const sim::Mcu &m = board.mcu();
  EXPECT_TRUE(m.systick.running());
  EXPECT_EQ(m.systick.reload(), 15'999u);
  EXPECT_EQ(m.core.systick_priority, 15u);
  EXPECT_EQ(m.core.priority_group, NVIC_PRIORITYGROUP_4);
  EXPECT_TRUE(m.rcc.prefetch);
  EXPECT_EQ(m.rcc.icache, kF407);
  EXPECT_EQ(m.rcc.dcache, kF407);
  EXPECT_TRUE(m.rcc.enabled(RCC_EN_PWR));
#if defined(PANELDEMO_BOARD_f103)
  EXPECT_TRUE(m.rcc.enabled(RCC_EN_AFIO));
  // Serial-wire debug kept, JTAG off.
  EXPECT_EQ(m.core.afio[1] & AFIO_MAPR_SWJ_CFG, AFIO_MAPR_SWJ_CFG_JTAGDISABLE);
#else
  EXPECT_TRUE(m.rcc.enabled(RCC_EN_SYSCFG));
#endif
}

TEST_F(Clocks, ClockSetUpGives72MHzFromTheCrystal)
{
  HAL_Init();
  SystemClock_Config();
  const sim::ClockTree &rcc = board.mcu().rcc;
  EXPECT_EQ(SystemCoreClock, 72'000'000u);
  EXPECT_EQ(board.mcu().systick.reload(), 71'999u);
  EXPECT_EQ(rcc.sysclk_source, 2) << "the core runs on the PLL";
  EXPECT_TRUE(rcc.pll_from_hse);
  EXPECT_EQ(rcc.hclk_hz(), 72'000'000u);
  EXPECT_EQ(rcc.pclk1_hz(), 36'000'000u);
  EXPECT_EQ(rcc.apb1_timer_hz(), 72'000'000u);
  EXPECT_EQ(rcc.pclk2_hz(), 72'000'000u);
  EXPECT_EQ(rcc.flash_latency, 2u);
  if constexpr (kF103) {
    EXPECT_EQ(rcc.pll_mul, 9u);
    EXPECT_FALSE(rcc.hse_prediv2);
  } else {
    EXPECT_EQ(rcc.pllm, 4u);
    EXPECT_EQ(rcc.plln, 72u);
    EXPECT_EQ(rcc.pllp, 2u);
    EXPECT_EQ(rcc.pllq, 4u);
    EXPECT_EQ(sim::ClockTree::kCrystalHz / rcc.pllm * rcc.plln / rcc.pllq, 36'000'000u)
        << "48 MHz-domain output";
  }
}

#if defined(PANELDEMO_BOARD_f407)
TEST_F(Clocks, SystemInitGivesTheFpuFullAccess)
{
  SystemInit();
  const std::uint32_t cpacr = board.mcu().core.scb[0x88 / 4];
  EXPECT_EQ(cpacr & (0xFU << 20), 0xFU << 20) << "CP10 and CP11 full access";
  EXPECT_EQ(board.mcu().core.scb[0x08 / 4], 0u) << "vector table offset left alone";
}

TEST_F(Clocks, ClockSetUpSelectsVoltageScale1)
{
  HAL_Init();
  SystemClock_Config();
  EXPECT_TRUE(board.mcu().rcc.enabled(RCC_EN_PWR));
  EXPECT_NE(board.mcu().core.pwr[0] & PWR_CR_VOS, 0u);
}
#else
TEST_F(Clocks, SystemInitDoesNothing)
{
  SystemInit();
  EXPECT_EQ(board.mcu().core.scb[0x88 / 4], 0u);
}
#endif

// HAL_Delay(ms) waits until the tick has grown by ms + 1. On top of the wait come the
// few cycles of the call itself.
constexpr sim::Time kCallCost = sim::from_us(1);

TEST_F(Clocks, DelayGrowsTheTickByOneMoreThanAsked)
{
  HAL_Init();
  SystemClock_Config();
  for (std::uint32_t ms : {0u, 1u, 2u, 50u, 1000u}) {
    SCOPED_TRACE(ms);
    const std::uint32_t tick0 = HAL_GetTick();
    const sim::Time t0 = now();
    HAL_Delay(ms);
    EXPECT_EQ(HAL_GetTick() - tick0, ms + 1);
    EXPECT_GE(now() - t0, sim::from_ms(ms));
    EXPECT_LE(now() - t0, sim::from_ms(ms + 1) + kCallCost);
  }
}

TEST_F(Clocks, TickBeforeTheClockSetUp)
{
  HAL_Init();
  // The platform believes 16 MHz on both; the F103's core really runs on 8 MHz.
  const std::uint64_t tick_ms = kF103 ? 2 : 1;
  const std::uint32_t tick0 = HAL_GetTick();
  const sim::Time t0 = now();
  HAL_Delay(10);
  EXPECT_EQ(HAL_GetTick() - tick0, 11u);
  EXPECT_GE(now() - t0, sim::from_ms(10 * tick_ms));
  EXPECT_LE(now() - t0, sim::from_ms(11 * tick_ms));
}

// ---- without a working crystal (a board of its own) ------------------------------------

sim::BoardConfig no_crystal()
{
  sim::BoardConfig config;
  config.crystal_works = false;
  return config;
}

std::vector<sim::PinChange> changes_of(const sim::Recorder &rec, char port, int pin)
{
  std::vector<sim::PinChange> out;
  for (const sim::PinChange &c : rec.pins)
    if (c.port == port && c.pin == pin)
      out.push_back(c);
  return out;
}

TEST(NoCrystal, ClockSetUp)
{
  sim::Board board(no_crystal());
  HAL_Init();
  if constexpr (kF407) {
    try {
      SystemClock_Config();
      FAIL() << "the clock set-up went on without the crystal";
    } catch (const sim::CoreHalted &halt) {
      EXPECT_EQ(halt.where(), "Error_Handler");
      EXPECT_TRUE(halt.masked());
    }
    EXPECT_TRUE(board.mcu().core.primask);
  } else {
    SystemClock_Config();
    EXPECT_EQ(SystemCoreClock, 16'000'000u) << "the platform's belief is unchanged";
    const sim::ClockTree &rcc = board.mcu().rcc;
    EXPECT_EQ(rcc.hclk_hz(), 8'000'000u) << "still on the internal oscillator";
    // The failed switch leaves both APB buses at /16, as the set-up put them before it.
    EXPECT_EQ(rcc.pclk1_hz(), 500'000u);
    EXPECT_EQ(rcc.pclk2_hz(), 500'000u);
    EXPECT_EQ(rcc.apb1_timer_hz(), 1'000'000u);
    EXPECT_EQ(board.mcu().systick.reload(), 15'999u);
    // Ticks of 2 ms from here on.
    const sim::Time t0 = board.clock().now();
    HAL_Delay(10);
    EXPECT_GE(board.clock().now() - t0, sim::from_ms(20));
    EXPECT_LE(board.clock().now() - t0, sim::from_ms(22));
    // TIM6 steps every 72 us: delay_us(100) waits 99 steps, 7.1 ms.
    MX_GPIO_Init();
    MX_TIM6_Init();
    const sim::Time t1 = board.clock().now();
    delay_us(100);
    EXPECT_GE(board.clock().now() - t1, sim::from_us(99 * 72));
    EXPECT_LE(board.clock().now() - t1, sim::from_us(99 * 72 + 80));
    // The console's divisor is computed for a 1 MHz PCLK2 (16 MHz / 16): 0x0009, a divisor
    // below 1, counted at the real 0.5 MHz: 180 us a character.
    console_init();
    const sim::Usart &u = board.mcu().usart[1];
    EXPECT_EQ(u.brr, 0x0009u);
    EXPECT_EQ(u.char_time(board.mcu().usart_kernel_hz(1)), sim::from_us(180));
  }
}

TEST(NoCrystal, FirmwareFromReset)
{
  sim::Board board(no_crystal());
  sim::Recorder rec;
  board.set_observer(&rec);
  const sim::RunResult r = board.run(sim::from_ms(1500));
  if constexpr (kF407) {
    EXPECT_EQ(r.stop, sim::RunResult::Stop::Halted);
    EXPECT_EQ(r.where, "Error_Handler");
    EXPECT_TRUE(r.masked);
    // Stopped inside the clock set-up: no port clocked, no pin configured or driven.
    for (std::uint32_t port :
         {RCC_EN_GPIOA, RCC_EN_GPIOB, RCC_EN_GPIOC, RCC_EN_GPIOD, RCC_EN_GPIOE, RCC_EN_GPIOG})
      EXPECT_FALSE(board.mcu().rcc.enabled(port));
    EXPECT_EQ(board.mcu().gpio.config(port_index('B'), 0).kind, 0u);
    EXPECT_TRUE(rec.pins.empty());
    EXPECT_FALSE(board.backlight());
    EXPECT_TRUE(rec.bus.empty());
    EXPECT_TRUE(rec.serial.empty());
    EXPECT_TRUE(board.console().empty());
  } else {
    EXPECT_EQ(r.stop, sim::RunResult::Stop::TimeLimit) << r.where;
    EXPECT_EQ(board.console(), "id is 80");
    EXPECT_TRUE(board.glass_lit());
    // The waits follow the 2 ms tick: HAL_Delay(50) of the reset pulse lasts 102 ms.
    const std::vector<sim::PinChange> reset = changes_of(rec, 'B', 1);
    ASSERT_EQ(reset.size(), 2u);
    EXPECT_GE(reset[1].t - reset[0].t, sim::from_ms(100));
    EXPECT_LE(reset[1].t - reset[0].t, sim::from_ms(102));
    // BRR 0x0009 at a 0.5 MHz PCLK2: 180 us a character, and the call between two.
    EXPECT_EQ(board.mcu().usart[1].brr, 0x0009u);
    ASSERT_EQ(rec.serial.size(), 8u);
    const sim::Time spacing = rec.serial[1].t - rec.serial[0].t;
    EXPECT_GE(spacing, sim::from_us(180));
    EXPECT_LE(spacing, sim::from_us(184));
  }
}

} // namespace
} // namespace test
