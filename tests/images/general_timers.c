/* The general-purpose timers against SysTick, steps of 1 us at the reset clock:
   TIM2 up, an update every 500 us, counted for 10 ms; again with APB1 divided by 2 (the
   timer clock doubled back to HCLK); again with an auto-reload of 250 written with ARPE.
   Meanwhile TIM3 counts down from 599, TIM4 center-aligned up to 700 and back, each
   sampled at the first two ticks; TIM5 in one-pulse mode updates once, after 3 ms; TIM7
   updates every millisecond. */
#include "irq_image.h"

#define TIM(n) (0x40000000U + 0x400U * ((n)-2U))
#define TIM7 0x40001400U
#define CR1(t) REG((t) + 0x00U)
#define DIER(t) REG((t) + 0x0CU)
#define SR(t) REG((t) + 0x10U)
#define EGR(t) REG((t) + 0x14U)
#define CNT(t) REG((t) + 0x24U)
#define PSC(t) REG((t) + 0x28U)
#define ARR(t) REG((t) + 0x2CU)
#define CCR1(t) REG((t) + 0x34U)
#define CEN (1U << 0)
#define OPM (1U << 3)
#define DIR (1U << 4)
#define CMS_1 (1U << 5)
#define ARPE (1U << 7)
#if defined(PLATFORM_F1)
#define RCC_CFGR REG(0x40021004)
#define PPRE1_DIV2 (4U << 8)
#else
#define RCC_CFGR REG(0x40023808)
#define PPRE1_DIV2 (4U << 10)
#endif

volatile uint32_t ticks;
volatile uint32_t updates[8]; /* by timer number */
volatile uint32_t counted[3];
volatile uint32_t down_cnt[2], down_sr, center_cnt[2], center_dir[2];
volatile uint32_t opm_cr1, opm_cnt, wide_arr;

void SysTick_Handler(void)
{
  ticks = ticks + 1;
  if (ticks <= 2U) {
    down_cnt[ticks - 1U] = CNT(TIM(3));
    center_cnt[ticks - 1U] = CNT(TIM(4));
    center_dir[ticks - 1U] = CR1(TIM(4)) & DIR;
  }
}

static void update(uint32_t base, unsigned n)
{
  SR(base) = 0U;
  updates[n] = updates[n] + 1U;
}
void TIM2_IRQHandler(void) { update(TIM(2), 2U); }
void TIM5_IRQHandler(void) { update(TIM(5), 5U); }
void TIM7_IRQHandler(void) { update(TIM7, 7U); }

static void until_tick(uint32_t n)
{
  while (ticks < n) {
  }
}

/* Steps of 1 us, the auto-reload in force, the counter at its start. */
static void setup(uint32_t base, uint32_t arr, uint32_t cr1)
{
  PSC(base) = HSI_HZ / 1000000U - 1U;
  ARR(base) = arr;
  CR1(base) = cr1 & ~CEN;
  EGR(base) = 1U; /* UG */
  SR(base) = 0U;
}

int main(void)
{
  RCC_APB1ENR |= 0x2FU; /* TIM2..TIM5, TIM7 */
  setup(TIM(2), 499U, ARPE);
  setup(TIM(3), 599U, DIR);
  setup(TIM(4), 700U, CMS_1);
  setup(TIM(5), 2999U, OPM);
  setup(TIM7, 999U, 0U);
  CCR1(TIM(3)) = 100U; /* a compare channel: kept, without a function */
  DIER(TIM(2)) = DIER(TIM(5)) = DIER(TIM7) = 1U;
  irq_enable(28U);
  irq_enable(50U);
  irq_enable(55U);
  CR1(TIM(2)) |= CEN;
  CR1(TIM(3)) |= CEN;
  CR1(TIM(4)) |= CEN;
  CR1(TIM(5)) |= CEN;
  CR1(TIM7) |= CEN;
  systick_1ms();

  until_tick(10U);
  counted[0] = updates[2];
  down_sr = SR(TIM(3));
  opm_cr1 = CR1(TIM(5));
  opm_cnt = CNT(TIM(5));
  RCC_CFGR |= PPRE1_DIV2;
  until_tick(20U);
  counted[1] = updates[2] - counted[0];
  ARR(TIM(2)) = 249U;
  until_tick(30U);
  counted[2] = updates[2] - counted[0] - counted[1];

  CR1(TIM(2)) = 0U;
  ARR(TIM(2)) = 0x12345678U; /* 32 bits on TIM2 of the F4, 16 on the F1 */
  wide_arr = ARR(TIM(2));
  return 0;
}
