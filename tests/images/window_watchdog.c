/* The window watchdog, its counter stepping every 4096 cycles of PCLK1 (the reset clock):
   the first boot opens it with a window of 0x50, refreshes it three times once the counter
   is inside the window (PB0 toggled at each), then once more at once, too early: the chip
   resets. The second boot finds WWDGRSTF, and lets the watchdog run out with its
   early-wakeup interrupt enabled: one interrupt as the counter reaches 0x40, the reset one
   step later; meanwhile the low-speed oscillator, which only the independent watchdog
   keeps on, is switched on and off again. The third boot finds WWDGRSTF again. */
#include "irq_image.h"

#define WWDG_CR REG(0x40002C00)
#define WWDG_CFR REG(0x40002C04)
#define WWDG_SR REG(0x40002C08)
#define WDGA (1U << 7)
#define EWI (1U << 9)
#if defined(PLATFORM_F1)
#define RCC_CSR REG(0x40021024)
#else
#define RCC_CSR REG(0x40023874)
#endif

__attribute__((section(".noinit"))) volatile uint32_t boots, refreshes, early_wakeups;
__attribute__((section(".noinit"))) volatile uint32_t csr_after[2], counter_at_wakeup, lsi_ready_after_off;

void WWDG_IRQHandler(void)
{
  counter_at_wakeup = WWDG_CR & 0x7FU;
  early_wakeups = early_wakeups + 1U;
  WWDG_SR = 0U;
}

int main(void)
{
  boots = boots + 1U;
  RCC_APB1ENR |= 1U << 11; /* WWDGEN */
  if (boots == 1U) {
    refreshes = early_wakeups = 0U;
    pb0_output();
    WWDG_CFR = 0x50U;
    WWDG_CR = WDGA | 0x7FU;
    pb0(1);
    for (int i = 0; i < 3; ++i) {
      while ((WWDG_CR & 0x7FU) > 0x50U) /* the window opens */
        ;
      WWDG_CR = WDGA | 0x7FU;
      refreshes = refreshes + 1U;
      pb0(i & 1);
    }
    WWDG_CR = WDGA | 0x7FU; /* too early: the counter is above the window */
    refreshes = refreshes + 1U;
    for (;;)
      __asm volatile("nop");
  }
  if (boots == 2U) {
    csr_after[0] = RCC_CSR;
    RCC_CSR |= 1U << 24; /* RMVF */
    pb0_output();
    irq_enable(0U);
    WWDG_CFR = EWI | 0x7FU;
    WWDG_CR = WDGA | 0x7FU;
    pb0(1);
    RCC_CSR |= 1U; /* LSION */
    while (!(RCC_CSR & 2U)) /* LSIRDY */
      ;
    RCC_CSR &= ~1U;
    lsi_ready_after_off = RCC_CSR & 2U;
    for (;;)
      __asm volatile("wfi");
  }
  csr_after[1] = RCC_CSR;
  return 0;
}
