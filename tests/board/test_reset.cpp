// How the firmware stops: a system reset starts it again from the reset vector; faults
// and the F407's set-up trap stop the core where it is.
#include "board_fixture.h"

#include <algorithm>

namespace test {
namespace {

template <typename T> bool all_zero(const T &value)
{
  const auto *bytes = reinterpret_cast<const unsigned char *>(&value);
  for (std::size_t i = 0; i < sizeof value; ++i)
    if (bytes[i] != 0)
      return false;
  return true;
}

bool glass_all(const sim::Board &board, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
  sim::GlassImage glass;
  board.render_glass(glass);
  for (std::size_t i = 0; i < glass.rgb.size(); i += 3)
    if (glass.rgb[i] != r || glass.rgb[i + 1] != g || glass.rgb[i + 2] != b)
      return false;
  return true;
}

using Reset = BoardTest;

TEST_F(Reset, ResetRequestLeavesTheFirmware)
{
  HAL_Init();
  EXPECT_THROW(NVIC_SystemReset(), sim::SystemResetRequest);
}

TEST_F(Reset, GlobalsAreBackAtTheirInitialValues)
{
  bring_up_panel();
  ASSERT_EQ(lcddev.width, 480);
  POINT_COLOR = RED;
  BACK_COLOR = BLUE;
  const sim::Time before = now();
  board.system_reset();
  EXPECT_GE(now(), before) << "virtual time runs on";
  EXPECT_TRUE(all_zero(lcddev));
  EXPECT_EQ(POINT_COLOR, 0x0000);
  EXPECT_EQ(BACK_COLOR, 0xFFFF);
  EXPECT_TRUE(all_zero(hsram4));
  EXPECT_TRUE(all_zero(htim6));
  EXPECT_TRUE(all_zero(console_handle()));
  EXPECT_EQ(SystemCoreClock, 16'000'000u);
  // The microcontroller is back in its reset state too.
  EXPECT_FALSE(board.mcu().systick.running());
  EXPECT_FALSE(board.mcu().core.masked());
  EXPECT_EQ(board.mcu().gpio.config(port_index('B'), 0).kind, 0u);
}

TEST_F(Reset, BacklightLineIsReleased)
{
  bring_up_panel();
  HAL_GPIO_WritePin(GPIOB, GPIO_PIN_0, GPIO_PIN_SET);
  ASSERT_TRUE(board.glass_lit());
  rec.clear();
  board.system_reset();
  // The pin is an input again and the board's pull-down takes the line low.
  EXPECT_FALSE(pin('B', 0));
  EXPECT_FALSE(board.backlight());
  EXPECT_FALSE(board.glass_lit());
  bool fell = false;
  for (const sim::PinChange &c : rec.pins)
    fell = fell || (c.port == 'B' && c.pin == 0 && !c.level);
  EXPECT_TRUE(fell) << "the falling edge is seen on the line";
}

TEST_F(Reset, FirmwareStartsAgainFromTheBeginning)
{
  ASSERT_EQ(board.run(sim::from_ms(400)).stop, sim::RunResult::Stop::TimeLimit);
  const sim::Time first_run_end = now();
  board.system_reset();
  rec.clear();
  EXPECT_EQ(board.run(first_run_end + sim::from_ms(400)).stop, sim::RunResult::Stop::TimeLimit);
  EXPECT_EQ(board.console(), "id is 80id is 80");
  ASSERT_GE(rec.bus.size(), 2u);
  EXPECT_GT(rec.bus[0].t, first_run_end);
  EXPECT_EQ(rec.bus[0], reg(0xDA00)) << "the panel is identified and programmed again";
  EXPECT_EQ(rec.bus[1], rd(0x0080));
  int reset_pulses = 0;
  for (const sim::PinChange &c : rec.pins)
    reset_pulses += c.port == 'B' && c.pin == 1 && !c.level;
  EXPECT_EQ(reset_pulses, kF103 ? 1 : 0);
  // The cycle starts again with the white clear: the page below the title screen's text.
  sim::GlassImage glass;
  board.render_glass(glass);
  EXPECT_TRUE(std::all_of(glass.rgb.begin() + 3 * 480 * 200, glass.rgb.begin() + 3 * 480 * 770,
                          [](std::uint8_t c) { return c == 0xFF; }));
}

TEST_F(Reset, PanelAcrossAResetOfTheMicrocontroller)
{
  bring_up_panel();
  lcd_clear(BLUE);
  HAL_GPIO_WritePin(GPIOB, GPIO_PIN_0, GPIO_PIN_SET);
  ASSERT_TRUE(glass_all(board, 0x00, 0x00, 0xFF));
  board.system_reset();
  // Shortly after the reset: the pins are set up, lcd_init has begun.
  board.run(now() + sim::from_ms(20));
  EXPECT_TRUE(board.backlight());
  if constexpr (kF103) {
    // The reset pulse has put the controller back to sleep with its display off.
    EXPECT_FALSE(board.panel().displaying());
    EXPECT_FALSE(board.glass_lit());
    EXPECT_TRUE(board.panel().state().in_reset);
  } else {
    // Nothing resets the controller: it shows its old picture as soon as the light is on.
    EXPECT_TRUE(board.panel().displaying());
    EXPECT_TRUE(glass_all(board, 0x00, 0x00, 0xFF));
  }
  // Past the F103's pulse and sleep-out, before lcd_init switches the display on again.
  board.system_reset();
  board.run(now() + sim::from_ms(150));
  EXPECT_EQ(board.panel().displaying(), kF407);
  EXPECT_EQ(board.panel().state().display_on, kF407);
}

// ---- halts ---------------------------------------------------------------------------------

TEST_F(Reset, FaultHandlersStopTheCore)
{
  HAL_Init();
  const struct
  {
    void (*handler)(void);
    const char *name;
  } faults[] = {
      {NMI_Handler, "NMI_Handler"},
      {HardFault_Handler, "HardFault_Handler"},
      {MemManage_Handler, "MemManage_Handler"},
      {BusFault_Handler, "BusFault_Handler"},
      {UsageFault_Handler, "UsageFault_Handler"},
  };
  for (const auto &f : faults) {
    SCOPED_TRACE(f.name);
    try {
      f.handler();
      ADD_FAILURE() << "the handler returned";
    } catch (const sim::CoreHalted &halt) {
      EXPECT_EQ(halt.where(), f.name);
      EXPECT_FALSE(halt.masked());
    } catch (const sim::SystemResetRequest &) {
      ADD_FAILURE() << "a fault must not reset the board";
    }
  }
}

TEST_F(Reset, OtherCoreHandlersReturn)
{
  HAL_Init();
  SVC_Handler();
  DebugMon_Handler();
  PendSV_Handler();
  const std::uint32_t ticks = board.mcu().ticks;
  SysTick_Handler();
  EXPECT_EQ(board.mcu().ticks, ticks + 1);
}

TEST_F(Reset, BusAccessBeforeTheBusSetUpIsAHardFault)
{
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  try {
    LCD->LCD_REG = 0xDA00;
    FAIL() << "the store went through";
  } catch (const sim::CoreHalted &halt) {
    EXPECT_EQ(halt.where(), "HardFault_Handler");
  }
  EXPECT_TRUE(rec.bus.empty());
}

TEST_F(Reset, SetUpTrap)
{
  HAL_Init();
  if constexpr (kF407) {
    try {
      Error_Handler();
      FAIL() << "Error_Handler returned";
    } catch (const sim::CoreHalted &halt) {
      EXPECT_EQ(halt.where(), "Error_Handler");
      EXPECT_TRUE(halt.masked());
    }
    EXPECT_TRUE(board.mcu().core.primask);
  } else {
    Error_Handler(); // returns: start-up goes on
    EXPECT_FALSE(board.mcu().core.masked());
    HAL_Delay(1); // the tick still runs
  }
}

} // namespace
} // namespace test
