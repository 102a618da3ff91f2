/* One clock setting, given by the test in `setting` before the run: the crystal, the PLL,
   the bus prescalers and the wait states as the reference manuals program them, then three
   measurements, each between a rise and a fall of PB0: four SysTick periods, a number of
   TIM6 counter steps, and a number of USART1 characters sent back to back. */
#include "test_image.h"

struct clock_setting
{
  uint32_t magic;                      /* kSettingMagic once the test has written the rest */
  uint32_t hse;                        /* 1: the crystal oscillator on */
  uint32_t pll;                        /* F1: CFGR's PLLSRC, PLLXTPRE, PLLMUL; F4: PLLCFGR; 0: the PLL off */
  uint32_t cfgr;                       /* SW, HPRE, PPRE1, PPRE2 as CFGR holds them */
  uint32_t latency;                    /* FLASH ACR LATENCY */
  uint32_t systick_load, systick_ctrl; /* RVR, and CSR's CLKSOURCE bit (4: the core clock) */
  uint32_t tim6_psc, tim6_steps;
  uint32_t usart_brr, usart_chars;
};
#define SETTING_MAGIC 0xC10C5E75U
__attribute__((section(".noinit"))) volatile struct clock_setting setting;

#if defined(PLATFORM_F1)
#define RCC_CR REG(0x40021000)
#define RCC_CFGR REG(0x40021004)
#define RCC_APB2ENR REG(0x40021018)
#define RCC_APB1ENR REG(0x4002101C)
#define FLASH_ACR REG(0x40022000)
#define USART1_BASE 0x40013800U
#define USART1_EN (1U << 14)
#define CFGR_SET_MASK 0x3FF3U /* SW, HPRE, PPRE1 [10:8], PPRE2 [13:11] */
#define FLASH_ACCEL (1U << 4) /* PRFTBE */
#else
#define RCC_CR REG(0x40023800)
#define RCC_PLLCFGR REG(0x40023804)
#define RCC_CFGR REG(0x40023808)
#define RCC_APB1ENR REG(0x40023840)
#define RCC_APB2ENR REG(0x40023844)
#define FLASH_ACR REG(0x40023C00)
#define USART1_BASE 0x40011000U
#define USART1_EN (1U << 4)
#define CFGR_SET_MASK 0xFCF3U /* SW, HPRE, PPRE1 [12:10], PPRE2 [15:13] */
#define FLASH_ACCEL (7U << 8) /* PRFTEN, ICEN, DCEN */
#endif
#define HSEON (1U << 16)
#define HSERDY (1U << 17)
#define PLLON (1U << 24)
#define PLLRDY (1U << 25)

#define TIM6_CR1 REG(0x40001000)
#define TIM6_EGR REG(0x40001014)
#define TIM6_CNT REG(0x40001024)
#define TIM6_PSC REG(0x40001028)
#define TIM6_ARR REG(0x4000102C)

#define USART_SR REG(USART1_BASE + 0x00)
#define USART_DR REG(USART1_BASE + 0x04)
#define USART_BRR REG(USART1_BASE + 0x08)
#define USART_CR1 REG(USART1_BASE + 0x0C)
#define USART_TC (1U << 6)
#define USART_TXE (1U << 7)

static void clocks(void)
{
  FLASH_ACR = (FLASH_ACR & ~7U) | setting.latency | FLASH_ACCEL; /* before the clock rises */
  if (setting.hse) {
    RCC_CR |= HSEON;
    while (!(RCC_CR & HSERDY))
      ;
  }
  if (setting.pll) {
#if defined(PLATFORM_F1)
    RCC_CFGR = (RCC_CFGR & ~0x003F0000U) | setting.pll;
#else
    RCC_PLLCFGR = setting.pll;
#endif
    RCC_CR |= PLLON;
    while (!(RCC_CR & PLLRDY))
      ;
  }
  RCC_CFGR = (RCC_CFGR & ~CFGR_SET_MASK) | setting.cfgr;
  while (((RCC_CFGR >> 2) & 3U) != (setting.cfgr & 3U))
    ;
}

static void systick_periods(void)
{
  SYST_RVR = setting.systick_load;
  SYST_CVR = 0U;
  SYST_CSR = setting.systick_ctrl | 1U;
  while (!(SYST_CSR & (1U << 16)))
    ;
  pb0(1);
  for (int i = 0; i < 4; ++i)
    while (!(SYST_CSR & (1U << 16)))
      ;
  pb0(0);
  SYST_CSR = 0U;
}

static void tim6_steps(void)
{
  RCC_APB1ENR |= 1U << 4; /* TIM6EN */
  TIM6_PSC = setting.tim6_psc;
  TIM6_ARR = 0xFFFFU;
  TIM6_EGR = 1U; /* UG: the prescaler loaded, the counter cleared */
  TIM6_CR1 = 1U; /* CEN */
  while (TIM6_CNT < 1U)
    ;
  pb0(1);
  const uint32_t last = 1U + setting.tim6_steps;
  while (TIM6_CNT < last)
    ;
  pb0(0);
  TIM6_CR1 = 0U;
}

static void usart_characters(void)
{
  RCC_APB2ENR |= USART1_EN;
  USART_BRR = setting.usart_brr;
  USART_CR1 = (1U << 13) | (1U << 3); /* UE, TE: an idle frame goes out first */
  while (!(USART_SR & USART_TC))
    ;
  pb0(1);
  for (uint32_t i = 0; i < setting.usart_chars; ++i) {
    while (!(USART_SR & USART_TXE))
      ;
    USART_DR = 0x55U;
  }
  while (!(USART_SR & USART_TC))
    ;
  pb0(0);
}

int main(void)
{
  if (setting.magic != SETTING_MAGIC)
    return 0;
  pb0_output();
  clocks();
  systick_periods();
  tim6_steps();
  usart_characters();
  return 0;
}
