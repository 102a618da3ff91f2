// A simulated board running the firmware linked into the test program, with everything
// the hardware sees recorded. Each test starts from power-on: fresh microcontroller and
// panel, firmware globals at their initial values.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fsmc.h"
#include "gpio.h"
#include "lcd.h"
#include "main.h"
#include "sim/board/board.h"
#include "sim/core/recorder.h"
#include "sim/core/run_control.h"
#include "tim.h"
#include "usart.h"

#if defined(PANELDEMO_BOARD_f103)
#include "stm32f1xx_it.h"
#else
#include "stm32f4xx_it.h"
#endif

// The firmware's main and fputc carry other names in the host build.
int pd_firmware_main(void);
extern "C" int pd_host_fputc(int ch, FILE *f);

namespace test {

#if defined(PANELDEMO_BOARD_f103)
inline constexpr bool kF103 = true;
#else
inline constexpr bool kF103 = false;
#endif
inline constexpr bool kF407 = !kF103;

// Port and pin as the simulated microcontroller numbers them.
constexpr int port_index(char port) { return port - 'A'; }

// The console port's initialisation of this board.
inline void console_init()
{
#if defined(PANELDEMO_BOARD_f103)
  MX_USART1_UART_Init();
#else
  MX_USART3_UART_Init();
#endif
}

// The board set-up steps of main before the panel, on the board attached.
inline void board_setup()
{
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  MX_FSMC_Init();
  MX_TIM6_Init();
  console_init();
}

// The whole start-up order of main: board set-up, then the panel's start-up.
inline void start_up()
{
  board_setup();
  lcd_init();
}

class BoardTest : public ::testing::Test
{
protected:
  BoardTest() { board.set_observer(&rec); }

  static UART_HandleTypeDef &console_handle()
  {
#if defined(PANELDEMO_BOARD_f103)
    return huart1;
#else
    return huart3;
#endif
  }

  // Board set-up and lcd_init, with the recording cleared before lcd_init.
  void bring_up_panel()
  {
    board_setup();
    rec.clear();
    lcd_init();
  }

  bool pin(char port, int n) { return board.mcu().gpio.level(port_index(port), n); }
  sim::Time now() { return board.clock().now(); }

  // Bus accesses of the recording, without their times.
  std::vector<sim::BusAccess> bus() const { return rec.bus; }

  sim::Board board;
  sim::Recorder rec;
};

inline sim::BusAccess reg(std::uint16_t v) { return {0, sim::BusOp::WriteReg, v}; }
inline sim::BusAccess ram(std::uint16_t v) { return {0, sim::BusOp::WriteRam, v}; }
inline sim::BusAccess rd(std::uint16_t v) { return {0, sim::BusOp::ReadRam, v}; }

inline std::string describe(const sim::BusAccess &a)
{
  static const char *const names[] = {"reg", "ram", "rd"};
  std::ostringstream s;
  s << names[int(a.op)] << "(0x" << std::hex << a.value << ")";
  return s.str();
}

// The recorded accesses against the expected ones, by kind and value, naming the first
// that differs.
inline ::testing::AssertionResult same_bus(const std::vector<sim::BusAccess> &got,
                                           const std::vector<sim::BusAccess> &want)
{
  const std::size_t n = std::min(got.size(), want.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!(got[i] == want[i]))
      return ::testing::AssertionFailure()
             << "access " << i << ": got " << describe(got[i]) << ", want " << describe(want[i]);
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " accesses, want " << want.size();
  return ::testing::AssertionSuccess();
}

} // namespace test
