/* Stores and loads on the FSMC (bank 1 region 4, the panel's) with a write cycle of 7 HCLK
   (ADDSET 1, DATAST 5) and a read cycle of 8, in loops of 0, 2 and 6 NOPs between the
   bus accesses, each loop measured with the DWT's cycle counter at 100 and at 200 turns:
   the difference is 100 turns alone. cycles[] keeps them in the test's order. */
#include "test_image.h"

#define DEMCR REG(0xE000EDFC)
#define DWT_CTRL REG(0xE0001000)
#define DWT_CYCCNT REG(0xE0001004)
#define FSMC_BCR4 REG(0xA0000018)
#define FSMC_BTR4 REG(0xA000001C)
#define PANEL_DATA ((volatile uint16_t *)0x6C010000) /* A15 high: the panel's data */

volatile uint32_t cycles[5];
volatile uint32_t count;

#define TURNS(body, n)                                                                                       \
  ({                                                                                                         \
    uint32_t t0, t1;                                                                                         \
    __asm volatile("nop\n ldr %0, [%2]\n mov r0, %4\n 1: " body "\n subs r0, #1\n bne 1b\n ldr %1, [%2]\n"   \
                   : "=&r"(t0), "=&r"(t1)                                                                    \
                   : "r"(&DWT_CYCCNT), "r"(PANEL_DATA), "r"(n)                                               \
                   : "r0", "r1", "cc", "memory");                                                            \
    t1 - t0;                                                                                                 \
  })
/* 100 turns of `body`, SUBS and BNE. */
#define MEASURE(body) cycles[count++] = TURNS(body, 200) - TURNS(body, 100)

#define NOP2 "nop\n nop\n"
#define NOP6 NOP2 NOP2 NOP2

int main(void)
{
#if defined(PLATFORM_F1)
  REG(0x40021014) |= 1U << 8; /* RCC AHBENR: FSMCEN */
#else
  REG(0x40023838) |= 1U; /* RCC AHB3ENR: FSMCEN */
#endif
  FSMC_BTR4 = (5U << 8) | 1U;              /* DATAST 5, ADDSET 1 */
  FSMC_BCR4 = (1U << 12) | (1U << 4) | 1U; /* WREN, 16 bits wide, MBKEN */
  DEMCR |= 1U << 24;
  DWT_CTRL |= 1U;
  MEASURE("strh r1, [%3]");
  MEASURE("strh r1, [%3]\n" NOP2);
  MEASURE("strh r1, [%3]\n" NOP6);
  MEASURE("ldrh r1, [%3]");
  MEASURE("ldrh r1, [%3]\n" NOP6);
  return 0;
}
