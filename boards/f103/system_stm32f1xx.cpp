/* System module of the STM32F103ZE board. */
#include "main.h"

/* Until the clock set-up the platform takes the core clock for 16 MHz, while the core
   runs on the 8 MHz internal oscillator: the first ticks last 2 ms. */
uint32_t SystemCoreClock = 16000000;

void SystemInit(void) {}
