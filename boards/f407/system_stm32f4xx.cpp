/* System module of the STM32F407ZE board. */
#include "main.h"

/* The 16 MHz internal oscillator until the clock set-up. */
uint32_t SystemCoreClock = 16000000;

/* Runs before the globals are set up: the FPU must be usable before any code that the
   compiler may have given floating-point instructions. */
void SystemInit(void) { SCB->CPACR |= SCB_CPACR_CP10_FULL | SCB_CPACR_CP11_FULL; }
