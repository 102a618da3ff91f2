/* The flash wait states of FLASH ACR while the prefetch buffer is off: the same loop with
   no wait state, with two, and with two behind the prefetch buffer; PB0 marks each end. */
#include "test_image.h"

#if defined(PLATFORM_F1)
#define FLASH_ACR REG(0x40022000)
#define PREFETCH (1U << 4)
#else
#define FLASH_ACR REG(0x40023C00)
#define PREFETCH (1U << 8)
#endif

/* 10000 turns of SUBS and a taken BNE, the same code for each of the three. */
__attribute__((noinline)) static void spin(void)
{
  __asm volatile("movw r0, #10000\n 1: subs r0, #1\n bne 1b" ::: "r0", "cc");
}

int main(void)
{
  pb0_output();
  FLASH_ACR = 0U;
  pb0(1);
  spin();
  pb0(0);
  FLASH_ACR = 2U;
  spin();
  pb0(1);
  FLASH_ACR = 2U | PREFETCH;
  spin();
  pb0(0);
  return 0;
}
