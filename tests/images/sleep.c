/* Sleeping between interrupts: WFI until SysTick has come five times, then WFE until it
   has come five times more (an exception entry is an event too); a SEV before a WFE makes
   it return at once. */
#include "test_image.h"

volatile uint32_t ticks;
volatile uint32_t wakeups, event_wakeups;
volatile uint32_t ticks_before_sev, ticks_after_sev;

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
  ticks_before_sev = ticks;
  __asm volatile("sev\n wfe" ::: "memory");
  ticks_after_sev = ticks;
  while (ticks < 10) {
    __asm volatile("wfe");
    event_wakeups = event_wakeups + 1;
  }
  return 0;
}
