// The start-up order of main at register level: which peripheral's clock and registers
// are written when, from the reset entry, against the pin levels and the first bus access.
#include "board_fixture.h"
#include "register_log.h"

namespace test {
namespace {

class SetUpOrder : public BoardTest
{
protected:
  // Runs the firmware from its reset entry through the board set-up, into lcd_init.
  void SetUp() override { result = board.run(sim::from_ms(5)); }

  // The set-up writes as "RCC.APB2ENR=0x..." for the clock enables and by name for the
  // peripherals' own registers.
  std::vector<std::string> setup_writes() const
  {
    std::vector<std::string> out;
    for (const RegisterWrite &w : log.writes()) {
      const bool enable = w.name.starts_with("RCC.") && w.name.ends_with("ENR");
      if (enable)
        out.push_back(RegisterLog::text(w.name, w.value));
      else if (w.name.starts_with("FSMC.") || w.name.starts_with("TIM6.") || w.name.starts_with("USART"))
        out.push_back(w.name);
    }
    return out;
  }

  RegisterLog log{board.mcu()};
  EnableWrites rcc{board.mcu().rcc, kF103};
  sim::RunResult result{};
};

TEST_F(SetUpOrder, PeripheralsComeUpInTheOrderOfMain)
{
  ASSERT_EQ(result.stop, sim::RunResult::Stop::TimeLimit) << result.where;
  std::vector<std::string> want;
  auto enable = [&](std::uint32_t code) { want.push_back(rcc.on(code).list().back()); };
  auto write = [&](const char *name) { want.emplace_back(name); };
  // HAL_Init's start-up callback, then (F407) the clock set-up's power controller.
#if defined(PANELDEMO_BOARD_f103)
  enable(RCC_EN_AFIO);
  enable(RCC_EN_PWR);
  for (std::uint32_t port :
       {RCC_EN_GPIOE, RCC_EN_GPIOC, RCC_EN_GPIOB, RCC_EN_GPIOD, RCC_EN_GPIOG, RCC_EN_GPIOA})
    enable(port);
#else
  enable(RCC_EN_SYSCFG);
  enable(RCC_EN_PWR);
  enable(RCC_EN_PWR);
  for (std::uint32_t port :
       {RCC_EN_GPIOH, RCC_EN_GPIOC, RCC_EN_GPIOB, RCC_EN_GPIOE, RCC_EN_GPIOD, RCC_EN_GPIOG})
    enable(port);
#endif
  // The bus, then the microsecond timer, then the console.
  enable(RCC_EN_FSMC);
  write("FSMC.BTR4");
  write("FSMC.BWTR4");
  write("FSMC.BCR4");
  enable(RCC_EN_TIM6);
  write("TIM6.ARR");
  write("TIM6.PSC");
  if constexpr (kF103) {
    enable(RCC_EN_USART1);
    enable(RCC_EN_GPIOA);
    write("USART1.BRR");
    write("USART1.CR1");
  } else {
    enable(RCC_EN_USART3);
    enable(RCC_EN_GPIOB);
    write("USART3.BRR");
    write("USART3.CR1");
  }
  EXPECT_EQ(setup_writes(), want);
}

TEST_F(SetUpOrder, PinsAfterTheirPortClocksBusAfterTheConsole)
{
  ASSERT_FALSE(rec.pins.empty());
  const std::size_t fsmc = log.first(kF103 ? "RCC.AHBENR" : "RCC.AHB3ENR");
  const std::size_t console = log.first(kF103 ? "USART1.CR1" : "USART3.CR1");
  ASSERT_LT(fsmc, log.writes().size());
  ASSERT_LT(console, log.writes().size());
  // The first level driven (the touch chip select, high) lies between the last port clock
  // and the bus's clock.
  const sim::Time first_level = rec.pins.front().t;
  EXPECT_GT(first_level, log.writes()[fsmc - 1].t);
  EXPECT_LT(first_level, log.writes()[fsmc].t);
  if constexpr (kF407) {
    ASSERT_FALSE(rec.bus.empty());
    EXPECT_GT(rec.bus.front().t, log.writes()[console].t) << "the panel only after the whole set-up";
  } else {
    // The F103's panel reset pulse starts after the set-up; the bus after it.
    const sim::PinChange *pulse = nullptr;
    for (const sim::PinChange &c : rec.pins)
      if (c.port == 'B' && c.pin == 1 && !c.level && pulse == nullptr)
        pulse = &c;
    ASSERT_NE(pulse, nullptr);
    EXPECT_GT(pulse->t, log.writes()[console].t);
  }
}

} // namespace
} // namespace test
