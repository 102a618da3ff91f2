/* The independent watchdog: started with a reload of 99 at /4 (100 × 4 periods of the
   internal low-speed oscillator), refreshed a few times with PB0 toggled at each refresh,
   then left alone: the chip resets, and the second boot finds IWDGRSTF in RCC_CSR. */
#include "test_image.h"

#define IWDG_KR REG(0x40003000)
#define IWDG_PR REG(0x40003004)
#define IWDG_RLR REG(0x40003008)
#define IWDG_SR REG(0x4000300C)
#if defined(PLATFORM_F1)
#define RCC_CSR REG(0x40021024)
#else
#define RCC_CSR REG(0x40023874)
#endif

__attribute__((section(".noinit"))) volatile uint32_t boots;
__attribute__((section(".noinit"))) volatile uint32_t csr_after;
volatile uint32_t protected_rlr;

static void pause(void)
{
  for (volatile uint32_t i = 0; i < 300U; ++i)
    ;
}

int main(void)
{
  boots = boots + 1;
  if (boots > 1) {
    csr_after = RCC_CSR;
    return 0;
  }
  pb0_output();
  IWDG_RLR = 5U; /* without the key: ignored */
  protected_rlr = IWDG_RLR;
  IWDG_KR = 0x5555U;
  IWDG_PR = 0U;
  IWDG_RLR = 99U;
  while (IWDG_SR != 0U) /* the values on their way to the watchdog's clock domain */
    ;
  IWDG_KR = 0xCCCCU;
  for (int i = 0; i < 8; ++i) {
    pause();
    IWDG_KR = 0xAAAAU;
    pb0(i & 1);
  }
  for (;;)
    __asm volatile("nop");
}
