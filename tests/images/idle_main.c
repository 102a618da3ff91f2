/* An interrupt-only main loop: everything happens in the SysTick handler, main spins on
   a branch to itself with interrupts able to come. */
#include "test_image.h"

volatile uint32_t ticks;

void SysTick_Handler(void) { ticks = ticks + 1; }

int main(void)
{
  SYST_RVR = 7999U;
  SYST_CVR = 0U;
  SYST_CSR = 7U;
  for (;;)
    __asm volatile("");
}
