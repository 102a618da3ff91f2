// A simulated board running the firmware linked into the test program, with everything
// the hardware sees recorded. Each test starts from power-on: fresh microcontroller and
// panel, firmware globals at their initial values.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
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

class BoardTest : public ::testing::Test
{
protected:
  BoardTest() { board.set_observer(&rec); }

  // The console port's initialisation of this board.
  static void console_init()
  {
#if defined(PANELDEMO_BOARD_f103)
    MX_USART1_UART_Init();
#else
    MX_USART3_UART_Init();
#endif
  }
  static UART_HandleTypeDef &console_handle()
  {
#if defined(PANELDEMO_BOARD_f103)
    return huart1;
#else
    return huart3;
#endif
  }

  // The board set-up steps of main, before the panel.
  void board_setup()
  {
    HAL_Init();
    SystemClock_Config();
    MX_GPIO_Init();
    MX_FSMC_Init();
    MX_TIM6_Init();
    console_init();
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

} // namespace test
