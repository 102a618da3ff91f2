/* SysTick's reload and clock changed while it runs: PB0 toggles at each tick; after two
   ticks LOAD is halved, and halfway through the sixth period the AHB prescaler halves
   HCLK. */
#include "test_image.h"

volatile uint32_t ticks;

void SysTick_Handler(void)
{
  ticks = ticks + 1;
  pb0(ticks & 1U);
}

int main(void)
{
  pb0_output();
  SYST_RVR = 7999U;
  SYST_CVR = 0U;
  SYST_CSR = 7U; /* the processor clock, with the interrupt */
  while (ticks < 2U) {
  }
  SYST_RVR = 3999U;
  while (ticks < 5U) {
  }
  while (SYST_CVR > 2000U) {
  }
#if defined(PLATFORM_F1)
  REG(0x40021004) |= 0x8U << 4; /* RCC CFGR: HPRE, HCLK = SYSCLK / 2 */
#else
  REG(0x40023808) |= 0x8U << 4;
#endif
  while (ticks < 8U) {
  }
  return 0;
}
