/* SysTick from the core clock: the first wrap comes LOAD + 1 core cycles after the
   enable, and its handler stops the core (SysTick_Handler of the start-up). */
#include "test_image.h"

volatile uint32_t spins;

int main(void)
{
  SYST_RVR = 9999U;
  SYST_CVR = 0U;
  SYST_CSR = 7U; /* core clock, interrupt, enable */
  for (;;)
    spins = spins + 1;
  return 0;
}
