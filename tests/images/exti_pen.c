/* The touch controller's pen-down line PC5 on EXTI line 5 (EXTI9_5, IRQ 23): for the
   first 10 ms the line's port is A, and a touch pends nothing; then port C with the
   falling edge (each touch-down counted) until 20 ms; then the rising edge (each lift)
   until 30 ms; then the software trigger, once. */
#include "irq_image.h"

volatile uint32_t ticks;
volatile uint32_t edges[4];
volatile uint32_t phase;
volatile uint32_t level_seen[4]; /* PC5 in the handler, the last time of each phase */

#if defined(PLATFORM_F1)
#define PC_IDR REG(0x40011008)
#else
#define PC_IDR REG(0x40020810)
#endif

void SysTick_Handler(void) { ticks = ticks + 1; }

void EXTI9_5_IRQHandler(void)
{
  EXTI_PR = 1U << 5;
  edges[phase] = edges[phase] + 1;
  level_seen[phase] = (PC_IDR >> 5) & 1U;
}

static void until_tick(uint32_t n)
{
  while (ticks < n) {
  }
}

static void line5_port(uint32_t port)
{
#if defined(PLATFORM_F1)
  REG(0x4001000C) = port << 4; /* AFIO EXTICR2: EXTI5 [7:4] */
#else
  SYSCFG_EXTICR(2) = port << 4;
#endif
}

int main(void)
{
#if defined(PLATFORM_F1)
  RCC_APB2ENR |= (1U << 4) | 1U;                                /* IOPCEN, AFIOEN */
  REG(0x40011000) = (REG(0x40011000) & ~0xF00000U) | 0x800000U; /* PC5 input with pull */
  REG(0x4001100C) |= 1U << 5;                                   /* ODR5: pull-up */
#else
  RCC_AHB1ENR |= 1U << 2;                                         /* GPIOCEN */
  RCC_APB2ENR |= 1U << 14;                                        /* SYSCFGEN */
  REG(0x40020800) &= ~(3U << 10);                                 /* PC5 input */
  REG(0x4002080C) = (REG(0x4002080C) & ~(3U << 10)) | (1U << 10); /* pull-up */
#endif
  line5_port(0U);
  EXTI_FTSR = 1U << 5;
  EXTI_IMR = 1U << 5;
  irq_enable(23U);
  systick_1ms();

  until_tick(10U);
  phase = 1U;
  line5_port(2U);
  until_tick(20U);
  phase = 2U;
  EXTI_FTSR = 0U;
  EXTI_RTSR = 1U << 5;
  until_tick(30U);
  phase = 3U;
  EXTI_SWIER = 1U << 5;
  until_tick(31U);
  return 0;
}
