/* TIM6's update interrupt counted against SysTick: steps of 1 us, an update every 250
   (four a millisecond) for 10 ms; then a prescaler of 2 us written while it runs, in
   force from its next update (two a millisecond) for 10 ms; then, with ARPE, an
   auto-reload of 125 steps, in force from its next update (four a millisecond again). */
#include "irq_image.h"

volatile uint32_t ticks, updates;
volatile uint32_t counted[3];

void SysTick_Handler(void) { ticks = ticks + 1; }

void TIM6_IRQHandler(void)
{
  TIM6_SR = 0U;
  updates = updates + 1;
}

static void until_tick(uint32_t n)
{
  while (ticks < n) {
  }
}

int main(void)
{
  RCC_APB1ENR |= 1U << 4; /* TIM6EN */
  TIM6_PSC = HSI_HZ / 1000000U - 1U;
  TIM6_ARR = 249U;
  TIM6_EGR = 1U; /* UG: the prescaler in force, the counter cleared */
  TIM6_SR = 0U;
  TIM6_DIER = 1U;            /* UIE */
  TIM6_CR1 = (1U << 7) | 1U; /* ARPE, CEN */
  irq_enable(54U);
  systick_1ms();

  until_tick(10U);
  counted[0] = updates;
  TIM6_PSC = 2U * HSI_HZ / 1000000U - 1U;
  until_tick(20U);
  counted[1] = updates - counted[0];
  TIM6_ARR = 124U;
  until_tick(30U);
  counted[2] = updates - counted[0] - counted[1];
  return 0;
}
