/* A busy wait on a tick that SysTick bumps, the way HAL_Delay waits: PB0 toggles every
   ten ticks, five times, then the core stops. */
#include "test_image.h"

volatile uint32_t ticks;

void SysTick_Handler(void) { ticks = ticks + 1; }

static void wait_ticks(uint32_t n)
{
  const uint32_t start = ticks;
  while (ticks - start < n) {
  }
}

int main(void)
{
  pb0_output();
  SYST_RVR = 7999U; /* 1 ms at the reset clock of the F1, 0.5 ms on the F4 */
  SYST_CVR = 0U;
  SYST_CSR = 7U;
  for (int i = 0; i < 5; i++) {
    wait_ticks(10);
    pb0(i % 2 == 0);
  }
  return 0;
}
