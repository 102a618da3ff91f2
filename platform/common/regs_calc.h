/* Register words that follow from the set-up records, shared by the chip implementations
   (which write them) and the host implementation (which derives the simulated timing
   from them), so that both agree and a host test can check them. */
#ifndef PLATFORM_REGS_CALC_H
#define PLATFORM_REGS_CALC_H

#include "hal.h"

/* Memory bank enable, bit 0 of BCRx. */
#define FSMC_BCR_MBKEN 0x00000001U

/* BCRx from the bank settings: the settings are already in their bit positions. */
static inline uint32_t fsmc_bcr_word(const FSMC_NORSRAM_InitTypeDef *init)
{
  uint32_t w = init->DataAddressMux | init->MemoryType | init->MemoryDataWidth | init->BurstAccessMode |
               init->WaitSignalPolarity | init->WrapMode | init->WaitSignalActive | init->WriteOperation |
               init->WaitSignal | init->ExtendedMode | init->AsynchronousWait | init->WriteBurst |
               init->PageSize;
#if defined(PLATFORM_F4)
  w |= init->ContinuousClock | init->WriteFifo;
#endif
  if (init->MemoryType == FSMC_MEMORY_TYPE_NOR)
    w |= 0x00000040U; /* FACCEN: flash access, NOR only */
  return w;
}

/* BTRx: ADDSET[3:0] ADDHLD[7:4] DATAST[15:8] BUSTURN[19:16] CLKDIV[23:20] (value - 1)
   DATLAT[27:24] (value - 2) ACCMOD[29:28]. */
static inline uint32_t fsmc_btr_word(const FSMC_NORSRAM_TimingTypeDef *t)
{
  return (t->AddressSetupTime & 0xFU) | ((t->AddressHoldTime & 0xFU) << 4) |
         ((t->DataSetupTime & 0xFFU) << 8) | ((t->BusTurnAroundDuration & 0xFU) << 16) |
         (((t->CLKDivision - 1U) & 0xFU) << 20) | (((t->DataLatency - 2U) & 0xFU) << 24) |
         (t->AccessMode & 0x30000000U);
}

/* BWTRx: the write timing of extended mode; only the asynchronous fields. */
static inline uint32_t fsmc_bwtr_word(const FSMC_NORSRAM_TimingTypeDef *t)
{
  return (t->AddressSetupTime & 0xFU) | ((t->AddressHoldTime & 0xFU) << 4) |
         ((t->DataSetupTime & 0xFFU) << 8) | ((t->BusTurnAroundDuration & 0xFU) << 16) |
         (t->AccessMode & 0x30000000U);
}

/* USART divisor with 16-fold oversampling: mantissa in bits 15:4, the fraction in
   sixteenths, rounded to nearest, in bits 3:0. */
static inline uint32_t usart_brr_word(uint32_t kernel_hz, uint32_t baud)
{
  const uint32_t div100 = (uint32_t)((25ULL * kernel_hz) / (4ULL * baud)); /* 100 x divisor */
  uint32_t mantissa = div100 / 100U;
  uint32_t fraction = ((div100 - mantissa * 100U) * 16U + 50U) / 100U;
  mantissa += fraction >> 4;
  fraction &= 0xFU;
  return (mantissa << 4) | fraction;
}

/* SysTick reload for `rate_hz` interrupts from a core clock of `core_hz`; 0 when the
   24-bit counter cannot hold it. */
static inline uint32_t systick_reload_value(uint32_t core_hz, uint32_t rate_hz)
{
  const uint32_t ticks = core_hz / rate_hz;
  return (ticks == 0U || ticks - 1U > 0x00FFFFFFU) ? 0U : ticks - 1U;
}

/* ---- Register words of the chip implementations --------------------------------------
   Pure functions of the set-up records and the registers' previous contents, so that the
   same code runs on the chip and in the host tests. */

/* BCRx fields that fsmc_bcr_word and MBKEN define: MBKEN..FACCEN [6:0], BURSTEN..CBURSTRW
   [19:8], and on the F4 CCLKEN [20]. Bit 7 and the bits above are reserved and keep their
   value. */
#if defined(PLATFORM_F4)
#define FSMC_BCR_FIELDS 0x001FFF7FU
#else
#define FSMC_BCR_FIELDS 0x000FFF7FU
#endif
/* BWTRx fields written by fsmc_bwtr_word: ADDSET..BUSTURN [19:0], ACCMOD [29:28]. */
#define FSMC_BWTR_FIELDS 0x300FFFFFU

/* The new BCRx: the bank settings over `old`, bank still disabled. */
static inline uint32_t fsmc_bcr_merge(uint32_t old, const FSMC_NORSRAM_InitTypeDef *init)
{
  return (old & ~FSMC_BCR_FIELDS) | fsmc_bcr_word(init);
}

/* The new BWTRx: the write timing over `old` (reserved bits kept). */
static inline uint32_t fsmc_bwtr_merge(uint32_t old, const FSMC_NORSRAM_TimingTypeDef *t)
{
  return (old & ~FSMC_BWTR_FIELDS) | fsmc_bwtr_word(t);
}

#if defined(PLATFORM_F1)
/* One pin's nibble of CRL/CRH: MODE[1:0] (00 input, else the output speed) and CNF[3:2]
   (input: 00 analog, 01 floating, 10 with pull; output: 00 push-pull, 01 open drain,
   10 alternate push-pull, 11 alternate open drain). */
static inline uint32_t gpio_f1_nibble(const GPIO_InitTypeDef *init)
{
  const uint32_t kind = GPIO_MODE_KIND(init->Mode);
  if (kind == GPIO_MODE_ANALOG)
    return 0x0U;
  if (kind == GPIO_MODE_INPUT)
    return init->Pull == GPIO_NOPULL ? 0x4U : 0x8U;
  uint32_t cnf = GPIO_MODE_IS_OD(init->Mode) ? 1U : 0U;
  if (kind == GPIO_MODE_AF_PP)
    cnf |= 2U;
  return (cnf << 2) | (init->Speed & 0x3U);
}

typedef struct
{
  uint32_t crl;  /* pins 0..7, four bits each */
  uint32_t crh;  /* pins 8..15 */
  uint32_t bsrr; /* the pull of input pins through the output register: set = up, reset = down */
} gpio_f1_words;

/* CRL/CRH after configuring the pins of `init` over `crl`/`crh`, and the BSRR word that
   selects the pull of the input pins among them (0 when there is none to select). */
static inline gpio_f1_words gpio_f1_config(uint32_t crl, uint32_t crh, const GPIO_InitTypeDef *init)
{
  gpio_f1_words w = {crl, crh, 0U};
  const uint32_t nibble = gpio_f1_nibble(init);
  const int with_pull = GPIO_MODE_KIND(init->Mode) == GPIO_MODE_INPUT && init->Pull != GPIO_NOPULL;
  for (uint32_t pin = 0; pin < 16U; pin++) {
    if (((init->Pin >> pin) & 1U) == 0U)
      continue;
    uint32_t *reg = pin < 8U ? &w.crl : &w.crh;
    const uint32_t shift = (pin & 7U) * 4U;
    *reg = (*reg & ~(0xFU << shift)) | (nibble << shift);
    if (with_pull)
      w.bsrr |= init->Pull == GPIO_PULLUP ? (1UL << pin) : (1UL << (pin + 16U));
  }
  return w;
}
#else
typedef struct
{
  uint32_t moder;   /* 2 bits a pin: 00 input, 01 output, 10 alternate, 11 analog */
  uint32_t otyper;  /* 1 bit a pin: open drain */
  uint32_t ospeedr; /* 2 bits a pin */
  uint32_t pupdr;   /* 2 bits a pin: 00 none, 01 up, 10 down */
  uint32_t afr[2];  /* 4 bits a pin: AFRL pins 0..7, AFRH pins 8..15 */
} gpio_f4_words;

/* The port's configuration words after configuring the pins of `init`. Type and speed
   change for outputs and alternate functions only, the alternate function for alternate
   functions only, the pull for all but analog pins. */
static inline gpio_f4_words gpio_f4_config(gpio_f4_words w, const GPIO_InitTypeDef *init)
{
  const uint32_t kind = GPIO_MODE_KIND(init->Mode);
  for (uint32_t pin = 0; pin < 16U; pin++) {
    if (((init->Pin >> pin) & 1U) == 0U)
      continue;
    const uint32_t s2 = pin * 2U;
    if (kind == GPIO_MODE_OUTPUT_PP || kind == GPIO_MODE_AF_PP) {
      w.otyper = (w.otyper & ~(1UL << pin)) | ((GPIO_MODE_IS_OD(init->Mode) ? 1UL : 0UL) << pin);
      w.ospeedr = (w.ospeedr & ~(3UL << s2)) | ((init->Speed & 3U) << s2);
    }
    if (kind == GPIO_MODE_AF_PP) {
      const uint32_t s4 = (pin & 7U) * 4U;
      w.afr[pin >> 3] = (w.afr[pin >> 3] & ~(0xFUL << s4)) | ((init->Alternate & 0xFU) << s4);
    }
    if (kind != GPIO_MODE_ANALOG)
      w.pupdr = (w.pupdr & ~(3UL << s2)) | ((init->Pull & 3U) << s2);
    w.moder = (w.moder & ~(3UL << s2)) | (kind << s2);
  }
  return w;
}
#endif

/* ---- clocks ---- */

/* AHB divisor of an HPRE code (bits 7:4 of the configuration register, as the record
   gives it), APB divisor of a PPRE code (3 bits). */
static inline uint32_t rcc_ahb_shift(uint32_t hpre)
{
  static const uint8_t shift[8] = {1, 2, 3, 4, 6, 7, 8, 9};
  return (hpre & 0x80U) ? shift[(hpre >> 4) & 7U] : 0U;
}
static inline uint32_t rcc_apb_shift(uint32_t ppre) { return (ppre & 4U) ? (ppre & 3U) + 1U : 0U; }

/* Bus divider fields of the clock configuration register: HPRE[7:4] on both families;
   PPRE1[10:8] and PPRE2[13:11] on the F1, PPRE1[12:10] and PPRE2[15:13] on the F4. */
#if defined(PLATFORM_F1)
#define RCC_CFGR_PPRE1_SHIFT 8U
#define RCC_CFGR_PPRE2_SHIFT 11U
#else
#define RCC_CFGR_PPRE1_SHIFT 10U
#define RCC_CFGR_PPRE2_SHIFT 13U
#endif
#define RCC_CFGR_HPRE_MASK 0x000000F0U
#define RCC_CFGR_PPRE1_MASK (7UL << RCC_CFGR_PPRE1_SHIFT)
#define RCC_CFGR_PPRE2_MASK (7UL << RCC_CFGR_PPRE2_SHIFT)

static inline uint32_t rcc_cfgr_ppre1(uint32_t cfgr, uint32_t ppre)
{
  return (cfgr & ~RCC_CFGR_PPRE1_MASK) | ((ppre & 7U) << RCC_CFGR_PPRE1_SHIFT);
}
static inline uint32_t rcc_cfgr_ppre2(uint32_t cfgr, uint32_t ppre)
{
  return (cfgr & ~RCC_CFGR_PPRE2_MASK) | ((ppre & 7U) << RCC_CFGR_PPRE2_SHIFT);
}
static inline uint32_t rcc_cfgr_hpre(uint32_t cfgr, uint32_t hpre)
{
  return (cfgr & ~RCC_CFGR_HPRE_MASK) | (hpre & RCC_CFGR_HPRE_MASK);
}

/* Bus clocks from the system clock and the configuration register. */
static inline uint32_t rcc_hclk_hz(uint32_t sysclk_hz, uint32_t cfgr)
{
  return sysclk_hz >> rcc_ahb_shift(cfgr & RCC_CFGR_HPRE_MASK);
}
static inline uint32_t rcc_pclk1_hz(uint32_t hclk_hz, uint32_t cfgr)
{
  return hclk_hz >> rcc_apb_shift((cfgr >> RCC_CFGR_PPRE1_SHIFT) & 7U);
}
static inline uint32_t rcc_pclk2_hz(uint32_t hclk_hz, uint32_t cfgr)
{
  return hclk_hz >> rcc_apb_shift((cfgr >> RCC_CFGR_PPRE2_SHIFT) & 7U);
}
/* The timers of APB1 run at twice PCLK1 when its divider is not 1. */
static inline uint32_t rcc_apb1_timer_hz(uint32_t hclk_hz, uint32_t cfgr)
{
  const uint32_t shift = rcc_apb_shift((cfgr >> RCC_CFGR_PPRE1_SHIFT) & 7U);
  return shift == 0U ? hclk_hz : (hclk_hz >> shift) * 2U;
}

#if defined(PLATFORM_F1)
/* CFGR PLL fields: PLLSRC [16], PLLXTPRE [17], PLLMUL [21:18]. */
#define RCC_CFGR_PLL_FIELDS 0x003F0000U
static inline uint32_t rcc_f1_cfgr_pll(uint32_t cfgr, uint32_t source, uint32_t hse_prediv, uint32_t mul)
{
  const uint32_t prediv = source == RCC_PLLSOURCE_HSE ? hse_prediv : 0U;
  return (cfgr & ~RCC_CFGR_PLL_FIELDS) | (source & 0x00010000U) | (prediv & 0x00020000U) | (mul & 0x003C0000U);
}
/* The PLL output for a configuration register: HSI / 2 or HSE (/ 2 with PLLXTPRE), times
   PLLMUL + 2 (codes 1110b and 1111b both multiply by 16). */
static inline uint32_t rcc_f1_pll_hz(uint32_t cfgr, uint32_t hsi_hz, uint32_t hse_hz)
{
  uint32_t mul = ((cfgr >> 18) & 0xFU) + 2U;
  if (mul > 16U)
    mul = 16U;
  uint32_t in = hsi_hz / 2U;
  if (cfgr & 0x00010000U)
    in = (cfgr & 0x00020000U) ? hse_hz / 2U : hse_hz;
  return in * mul;
}
#else
/* PLLCFGR: PLLM [5:0], PLLN [14:6], PLLP [17:16] as P / 2 - 1, PLLSRC [22], PLLQ [27:24];
   the reserved bits keep their value. */
#define RCC_PLLCFGR_FIELDS 0x0F437FFFU
static inline uint32_t rcc_f4_pllcfgr(uint32_t old, const RCC_PLLInitTypeDef *pll)
{
  return (old & ~RCC_PLLCFGR_FIELDS) | (pll->PLLM & 0x3FU) | ((pll->PLLN & 0x1FFU) << 6) |
         ((((pll->PLLP >> 1) - 1U) & 3U) << 16) | (pll->PLLSource & 0x00400000U) | ((pll->PLLQ & 0xFU) << 24);
}
/* The main PLL's system-clock output: input / PLLM x PLLN / PLLP. */
static inline uint32_t rcc_f4_pll_hz(uint32_t pllcfgr, uint32_t hsi_hz, uint32_t hse_hz)
{
  const uint32_t m = pllcfgr & 0x3FU;
  const uint32_t n = (pllcfgr >> 6) & 0x1FFU;
  const uint32_t p = (((pllcfgr >> 16) & 3U) + 1U) * 2U;
  const uint32_t in = (pllcfgr & 0x00400000U) ? hse_hz : hsi_hz;
  return m == 0U ? 0U : (uint32_t)(((uint64_t)in / m) * n / p);
}
#endif

/* Flash access control: LATENCY [2:0]; F1 prefetch PRFTBE [4]; F4 prefetch PRFTEN [8],
   instruction cache ICEN [9], data cache DCEN [10]. */
#define FLASH_ACR_LATENCY_MASK 0x00000007U
#if defined(PLATFORM_F1)
#define FLASH_ACR_ACCELERATORS 0x00000010U
#else
#define FLASH_ACR_ACCELERATORS 0x00000700U
#endif
static inline uint32_t flash_acr_latency(uint32_t acr, uint32_t latency)
{
  return (acr & ~FLASH_ACR_LATENCY_MASK) | (latency & FLASH_ACR_LATENCY_MASK);
}

/* ---- core ---- */

/* AIRCR writes need the key 0x05FA in bits 31:16; PRIGROUP is bits 10:8, SYSRESETREQ
   bit 2. */
#define SCB_AIRCR_VECTKEY 0x05FA0000U
#define SCB_AIRCR_PRIGROUP_MASK 0x00000700U
#define SCB_AIRCR_SYSRESETREQ 0x00000004U
static inline uint32_t scb_aircr_prigroup(uint32_t aircr, uint32_t group)
{
  return SCB_AIRCR_VECTKEY | (aircr & 0x0000F8FFU & ~SCB_AIRCR_PRIGROUP_MASK) | ((group & 7U) << 8);
}
static inline uint32_t scb_aircr_reset(uint32_t aircr)
{
  return SCB_AIRCR_VECTKEY | (aircr & SCB_AIRCR_PRIGROUP_MASK) | SCB_AIRCR_SYSRESETREQ;
}

/* Both families implement the top 4 bits of each priority byte. */
#define PLATFORM_NVIC_PRIO_BITS 4U
static inline uint8_t nvic_priority_byte(uint32_t priority)
{
  return (uint8_t)((priority << (8U - PLATFORM_NVIC_PRIO_BITS)) & 0xFFU);
}

/* ---- serial ---- */

/* USART CR1: UE [13], M [12], PCE [10], PS [9], TE [3], RE [2], and on the F4 OVER8 [15];
   CR2 STOP [13:12]; CR3 RTSE [8] and CTSE [9]. The record values sit in these positions. */
#define USART_CR1_UE 0x00002000U
static inline uint32_t usart_cr1_word(const UART_InitTypeDef *init)
{
  return (init->WordLength & 0x1000U) | (init->Parity & 0x0600U) | (init->Mode & 0x000CU) |
#if defined(PLATFORM_F4)
         (init->OverSampling & 0x8000U) |
#endif
         0U;
}
static inline uint32_t usart_cr2_word(uint32_t cr2, const UART_InitTypeDef *init)
{
  /* Asynchronous mode: no clock output (CLKEN [11]), no LIN (LINEN [14]). */
  return (cr2 & ~0x00007800U) | (init->StopBits & 0x3000U);
}

#endif
