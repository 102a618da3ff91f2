/* Clock settings the manuals forbid, one per build (RULES_CASE), each as a firmware gets it
   wrong; then SysTick runs and the core sleeps until the run ends.
     fast       F1: the PLL at 16 x 8 MHz = 128 MHz; F4: 200 MHz from a VCO of 400 MHz
     late_ws    the clock switched to the PLL (72 or 168 MHz) before the wait states
     apb        F1: PCLK1 at 72 MHz; F4: PCLK1 at 84 MHz and PCLK2 at 168 MHz
     pll_range  F4: a VCO input of 0.5 MHz and a VCO of 50 MHz; F1: the PLL at 128 MHz, unused
     clock_off  USART2's control register written and TIM6's counter read with their clocks
                off, twice each
     good       72 or 168 MHz as the manuals program it, the clocks on before each access */
#include "test_image.h"

#if defined(PLATFORM_F1)
#define RCC_CR REG(0x40021000)
#define RCC_CFGR REG(0x40021004)
#define RCC_APB1ENR REG(0x4002101C)
#define FLASH_ACR REG(0x40022000)
#else
#define RCC_CR REG(0x40023800)
#define RCC_PLLCFGR REG(0x40023804)
#define RCC_CFGR REG(0x40023808)
#define RCC_APB1ENR REG(0x40023840)
#define FLASH_ACR REG(0x40023C00)
#endif
#define HSEON (1U << 16)
#define HSERDY (1U << 17)
#define PLLON (1U << 24)
#define PLLRDY (1U << 25)
#define USART2_CR1 REG(0x4000440CU)
#define TIM6_CNT REG(0x40001024U)

#define CASE_fast 1
#define CASE_late_ws 2
#define CASE_apb 3
#define CASE_pll_range 4
#define CASE_clock_off 5
#define CASE_good 6
#define JOIN(a, b) a##b
#define CASE(name) JOIN(CASE_, name)
#define IS(name) (CASE(RULES_CASE) == CASE_##name)

volatile uint32_t sink;

void SysTick_Handler(void) {}

static void hse_on(void)
{
  RCC_CR |= HSEON;
  while (!(RCC_CR & HSERDY))
    ;
}

/* F1: CFGR's PLLSRC (HSE) and PLLMUL; F4: PLLCFGR's M, N, P (and Q 7), from HSE. */
__attribute__((unused)) static void pll_on(uint32_t setting)
{
#if defined(PLATFORM_F1)
  RCC_CFGR = (RCC_CFGR & ~0x003F0000U) | setting;
#else
  RCC_PLLCFGR = setting | (7U << 24) | (1U << 22);
#endif
  RCC_CR |= PLLON;
  while (!(RCC_CR & PLLRDY))
    ;
}

/* SW = PLL with the bus prescalers (CFGR's bits) in the same store. */
__attribute__((unused)) static void switch_to_pll(uint32_t prescalers)
{
  RCC_CFGR = (RCC_CFGR & ~0xFFF3U) | prescalers | 2U;
  while (((RCC_CFGR >> 2) & 3U) != 2U)
    ;
}

#if defined(PLATFORM_F1)
#define PLL_72 ((1U << 16) | (7U << 18))   /* HSE x 9 */
#define PLL_128 ((1U << 16) | (14U << 18)) /* HSE x 16 */
#define APB_GOOD (4U << 8)                 /* PCLK1 = HCLK / 2, PCLK2 = HCLK */
#define WS_GOOD 2U
#else
#define PLL_F4(m, n, p) ((m) | ((n) << 6) | (((p) / 2U - 1U) << 16))
#define PLL_168 PLL_F4(8U, 336U, 2U)
#define APB_GOOD ((5U << 10) | (4U << 13)) /* PCLK1 = HCLK / 4, PCLK2 = HCLK / 2 */
#define WS_GOOD 5U
#endif

int main(void)
{
  hse_on();
#if IS(fast)
#if defined(PLATFORM_F1)
  FLASH_ACR = (FLASH_ACR & ~7U) | 2U; /* the most the F1 has */
  pll_on(PLL_128);
  switch_to_pll((5U << 8) | (4U << 11)); /* PCLK1 32 MHz, PCLK2 64 MHz */
#else
  FLASH_ACR = (FLASH_ACR & ~7U) | 7U;
  pll_on(PLL_F4(8U, 400U, 2U));
  switch_to_pll((6U << 10) | (5U << 13)); /* PCLK1 25 MHz, PCLK2 50 MHz */
#endif
#elif IS(late_ws)
#if defined(PLATFORM_F1)
  pll_on(PLL_72);
#else
  pll_on(PLL_168);
#endif
  switch_to_pll(APB_GOOD);
  FLASH_ACR = (FLASH_ACR & ~7U) | WS_GOOD; /* too late: the core ran at full speed without them */
#elif IS(apb)
  FLASH_ACR = (FLASH_ACR & ~7U) | WS_GOOD;
#if defined(PLATFORM_F1)
  pll_on(PLL_72);
  switch_to_pll(0U); /* PCLK1 = HCLK */
#else
  pll_on(PLL_168);
  switch_to_pll(4U << 10); /* PCLK1 = HCLK / 2, PCLK2 = HCLK */
#endif
#elif IS(pll_range)
#if defined(PLATFORM_F1)
  pll_on(PLL_128);
#else
  pll_on(PLL_F4(16U, 100U, 2U)); /* 8 MHz / 16, x 100 */
#endif
#elif IS(clock_off)
  for (int i = 0; i < 2; ++i) {
    USART2_CR1 = 1U << 13;
    sink = TIM6_CNT;
  }
#elif IS(good)
  FLASH_ACR = (FLASH_ACR & ~7U) | WS_GOOD;
#if defined(PLATFORM_F1)
  pll_on(PLL_72);
#else
  pll_on(PLL_168);
#endif
  switch_to_pll(APB_GOOD);
  RCC_APB1ENR |= (1U << 17) | (1U << 4); /* USART2EN, TIM6EN */
  USART2_CR1 = 1U << 13;
  sink = TIM6_CNT;
#else
#error "RULES_CASE: fast, late_ws, apb, pll_range, clock_off or good"
#endif
  SYST_RVR = 99999U;
  SYST_CVR = 0U;
  SYST_CSR = 7U;
  for (;;)
    __asm volatile("wfi");
}
