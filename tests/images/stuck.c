/* A wait nothing can end: interrupts masked, then a busy wait on a tick that only the
   SysTick handler would bump. */
#include "test_image.h"

volatile uint32_t ticks;

void SysTick_Handler(void) { ticks = ticks + 1; }

static void wait_for_tick(void)
{
  const uint32_t start = ticks;
  while (ticks == start) {
  }
}

int main(void)
{
  SYST_RVR = 7999U;
  SYST_CVR = 0U;
  SYST_CSR = 7U;
  __asm volatile("cpsid i" ::: "memory");
  wait_for_tick();
  return 0;
}
