/* Sleeping between interrupts: WFI until SysTick has come five times, then stop. */
#include "test_image.h"

volatile uint32_t ticks;
volatile uint32_t wakeups;

void SysTick_Handler(void) { ticks = ticks + 1; }

int main(void)
{
  SYST_RVR = 7999U;
  SYST_CVR = 0U;
  SYST_CSR = 7U;
  while (ticks < 5) {
    __asm volatile("wfi");
    wakeups = wakeups + 1;
  }
  return 0;
}
